# Checks Morvex.vst3 as a host and an installer see it: the module exports
# exactly the three VST 3 entry points, imports only system DLLs, and the
# bundle carries the font licence.
#   cmake -DOBJDUMP=... -DMODULE=... -DBUNDLE=... -DLICENSE=... -P check_module.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()

# The export names follow "[Ordinal/Name Pointer] Table", one "[   n] Name" a
# line. Brackets mean something in CMake lists, so they become angles first.
string(REPLACE "[" "<" text "${dump}")
string(REPLACE "]" ">" text "${text}")
string(REGEX MATCH "<Ordinal/Name Pointer> Table\n([^\n]+\n)*" table "${text}")
string(REGEX MATCHALL "<[ 0-9]+> [A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^<[ 0-9]+> " "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "ExitDll;GetPluginFactory;InitDll")
  message(FATAL_ERROR "the module exports [${names}], not exactly ExitDll, GetPluginFactory and InitDll")
endif()

set(system_dlls advapi32.dll comctl32.dll comdlg32.dll dwmapi.dll gdi32.dll imm32.dll kernel32.dll
    msvcrt.dll ole32.dll oleaut32.dll shcore.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll
    version.dll winmm.dll ws2_32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    message(FATAL_ERROR "the module imports ${dll}, which Windows does not ship")
  endif()
  list(APPEND seen ${dll})
endforeach()
message(STATUS "exports: ${names}; imports: ${seen}")

file(SHA256 ${LICENSE} want)
set(ofl ${BUNDLE}/Contents/Resources/OFL.txt)
if(NOT EXISTS ${ofl})
  message(FATAL_ERROR "the bundle lacks Contents/Resources/OFL.txt")
endif()
file(SHA256 ${ofl} have)
if(NOT have STREQUAL want)
  message(FATAL_ERROR "Contents/Resources/OFL.txt is not the font's licence")
endif()
if(NOT EXISTS ${BUNDLE}/Contents/Resources/moduleinfo.json)
  message(FATAL_ERROR "the bundle lacks Contents/Resources/moduleinfo.json")
endif()
