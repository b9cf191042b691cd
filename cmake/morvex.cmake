include(GoogleTest)

# Helpers shared by every folder's CMakeLists.
#
#   morvex_test(<name> SOURCES a.cpp ... LINK lib ... [LABELS l ...])
#       A GoogleTest executable. Natively each test case is its own CTest test;
#       under Wine the executable runs once (starting Wine per case is too slow).
#       Either way the results go to MORVEX_GTEST_XML_DIR, skips with their reasons.
#       Labels: "threads" (run under ThreadSanitizer), "core" (run under ASan/UBSan);
#       the target tests_<label> builds every test executable with that label.
#   morvex_fuzz(<name> SOURCES a.cpp ... LINK lib ... [SECONDS n])
#       A libFuzzer target, built and run only when MORVEX_FUZZ is on.
#   morvex_bench(<name> SOURCES a.cpp ... LINK lib ...)
#       A Google Benchmark program, native only; not a test.
#   morvex_at_dpi(<test> <dpi> [DPI_AWARE])
#       Under Wine: the test runs in a prefix of its own whose display runs at <dpi>
#       (set up and served by the fixture wine_<dpi>dpi), one such test at a time;
#       DPI_AWARE sets MORVEX_TEST_DPI_AWARE=1, for programs that then call
#       SetProcessDPIAware as a DPI-aware host does.
#   morvex_usage_test(<name> <tool target> <exit code> [OUT regex] [ERR regex] ARGS ...)
#       Runs the tool (under Wine in the Windows build) with the arguments and checks its
#       exit code and what it printed on stdout and stderr.
#   morvex_gtest_at_dpis(<target> <filter>)
#       Under Wine: the target's cases matching <filter> again at 96 DPI for a DPI-aware
#       host and at 144 DPI for hosts that are and are not, as tests <target>.<dpi>dpi[.aware].

# Every GoogleTest run writes its results here (one XML file per CTest test), so the
# test script can count and name the skipped cases of every build, also under Wine,
# where one CTest test runs a whole program.
set(MORVEX_GTEST_XML_DIR ${CMAKE_BINARY_DIR}/gtest-results)
# The same folder as a program under Wine names it: a path without a drive is relative there.
if(MORVEX_WINDOWS)
  set(MORVEX_GTEST_XML_ARG Z:${MORVEX_GTEST_XML_DIR})
else()
  set(MORVEX_GTEST_XML_ARG ${MORVEX_GTEST_XML_DIR})
endif()

function(morvex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LINK;LABELS" ${ARGN})
  if(MORVEX_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY MORVEX_TESTS_${label} ${name})
  endforeach()
  target_link_libraries(${name} PRIVATE ${T_LINK} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE MORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(MORVEX_WINDOWS)
    target_compile_definitions(${name} PRIVATE MORVEX_UNDER_WINE=1)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 --gtest_output=xml:${MORVEX_GTEST_XML_ARG}/${name}.xml)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 XML_OUTPUT_DIR ${MORVEX_GTEST_XML_DIR})
    # Discovery passes properties through a generated script that splits lists, so
    # the labels are applied once ctest has loaded the discovered cases.
    if(T_LABELS)
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
      file(WRITE ${script}
        "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
  endif()
endfunction()

function(morvex_fuzz name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LINK" ${ARGN})
  if(NOT MORVEX_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  set_property(GLOBAL APPEND PROPERTY MORVEX_FUZZ_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${F_LINK})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${F_SECONDS} -print_final_stats=1 ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

function(morvex_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LINK" ${ARGN})
  if(NOT MORVEX_BENCH OR MORVEX_FUZZ OR MORVEX_SANITIZE)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LINK} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Aggregate targets, so a sanitizer or fuzz build compiles only what it runs:
# tests_core and tests_threads for the two test labels, fuzz_targets for the fuzzers.
function(morvex_aggregate_targets)
  foreach(label core threads)
    get_property(targets GLOBAL PROPERTY MORVEX_TESTS_${label})
    add_custom_target(tests_${label})
    if(targets)
      add_dependencies(tests_${label} ${targets})
    endif()
  endforeach()
  get_property(targets GLOBAL PROPERTY MORVEX_FUZZ_TARGETS)
  add_custom_target(fuzz_targets)
  if(targets)
    add_dependencies(fuzz_targets ${targets})
  endif()
endfunction()

# A portable library of the system: sources in its folder, includes from the root.
function(morvex_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LINK;PUBLIC_LINK" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LINK} PRIVATE ${L_LINK})
endfunction()

function(morvex_at_dpi test dpi)
  cmake_parse_arguments(D "DPI_AWARE" "" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/wine-dpi/${dpi})
  get_property(served GLOBAL PROPERTY MORVEX_WINE_DPIS)
  if(NOT dpi IN_LIST served)
    set_property(GLOBAL APPEND PROPERTY MORVEX_WINE_DPIS ${dpi})
    set(script ${PROJECT_SOURCE_DIR}/scripts/wine-dpi.sh)
    # The holder keeps the prefix's desktop up between the tests' windows.
    add_test(NAME wine.${dpi}dpi.start COMMAND sh ${script} start ${dir} ${dpi} $<TARGET_FILE:morvex_hold_desktop>)
    add_test(NAME wine.${dpi}dpi.stop COMMAND sh ${script} stop ${dir})
    set_tests_properties(wine.${dpi}dpi.start PROPERTIES FIXTURES_SETUP wine_${dpi}dpi)
    set_tests_properties(wine.${dpi}dpi.stop PROPERTIES FIXTURES_CLEANUP wine_${dpi}dpi)
  endif()
  set(env "WINEPREFIX=${dir}" WINEARCH=win64 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
  if(D_DPI_AWARE)
    list(APPEND env MORVEX_TEST_DPI_AWARE=1)
  endif()
  # Drags with real mouse messages share the cursor of the prefix's Wine session.
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "DISPLAY=unset:"
    FIXTURES_REQUIRED wine_${dpi}dpi RESOURCE_LOCK win32_desktop_${dpi}dpi)
endfunction()

function(morvex_gtest_at_dpis target filter)
  foreach(run 96:DPI_AWARE 144: 144:DPI_AWARE)
    string(REPLACE ":" ";" run "${run}")
    list(GET run 0 dpi)
    list(GET run 1 aware)
    set(name ${target}.${dpi}dpi)
    if(aware)
      string(APPEND name .aware)
    endif()
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 --gtest_filter=${filter}
      --gtest_output=xml:${MORVEX_GTEST_XML_ARG}/${name}.xml)
    morvex_at_dpi(${name} ${dpi} ${aware})
  endforeach()
endfunction()

function(morvex_usage_test name target code)
  cmake_parse_arguments(U "" "OUT;ERR" "ARGS" ${ARGN})
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${U_ARGS})
  set(checks -DCODE=${code})
  if(DEFINED U_OUT)
    list(APPEND checks "-DOUT=${U_OUT}")
  endif()
  if(DEFINED U_ERR)
    list(APPEND checks "-DERR=${U_ERR}")
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${run}" ${checks}
    -P ${PROJECT_SOURCE_DIR}/cmake/check_usage.cmake)
endfunction()
