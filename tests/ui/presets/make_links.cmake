# Makes what the store's and the file layer's tests look at under Wine, which cannot make
# it from Windows code: Unix links to a folder outside the root, one inside a real
# sub-folder, one to a file outside, one as a preset in a real folder and one at a
# temporary name whose target is two hours old; in planted/, a symbolic and a hard link
# where a save once wrote its temporary file; in neighbour/, a two-hour-old preset and a
# link to it at a temporary name; in names/, files and folders whose names
# hold a character Windows forbids; in kept/, a file the system will not remove
# (immutable, where chattr is allowed; kept/immutable says so).
#   cmake -DDIR=<folder> -P make_links.cmake
#   cmake -DDIR=<folder> -DCLEAN=1 -P make_links.cmake   (after the run: the file removable again)
execute_process(COMMAND chattr -i ${DIR}/kept/Kept.preset OUTPUT_QUIET ERROR_QUIET)
if(CLEAN)
  return()
endif()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/outside ${DIR}/root/Real ${DIR}/root/Old)
file(WRITE ${DIR}/outside/Keep.preset "keep")
file(WRITE ${DIR}/outside/Inner.preset "inner")
file(WRITE ${DIR}/outside/Temp.txt "temp")
execute_process(COMMAND touch -d "2 hours ago" ${DIR}/outside/Temp.txt)
file(WRITE ${DIR}/root/Old/Snare.preset "snare")
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Real/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside/Keep.preset ${DIR}/root/Linked.preset SYMBOLIC)
file(CREATE_LINK ${DIR}/outside/Inner.preset ${DIR}/root/Old/Inner.preset SYMBOLIC)
file(CREATE_LINK ${DIR}/outside/Temp.txt ${DIR}/root/.0123456789abcdef.preset.tmp SYMBOLIC)
file(MAKE_DIRECTORY ${DIR}/planted/outside ${DIR}/planted/root)
file(WRITE ${DIR}/planted/outside/Symbolic.txt "symbolic")
file(WRITE ${DIR}/planted/outside/Hard.txt "hard")
file(CREATE_LINK ${DIR}/planted/outside/Symbolic.txt ${DIR}/planted/root/.Lead.preset.tmp SYMBOLIC)
file(CREATE_LINK ${DIR}/planted/outside/Hard.txt ${DIR}/planted/root/.Pad.preset.tmp)
file(CREATE_LINK ${DIR}/planted/outside/Gone.txt ${DIR}/planted/root/.Gone.preset.tmp SYMBOLIC)
file(MAKE_DIRECTORY ${DIR}/neighbour)
file(WRITE ${DIR}/neighbour/Bass.preset "bass")
execute_process(COMMAND touch -d "2 hours ago" ${DIR}/neighbour/Bass.preset)
file(CREATE_LINK ${DIR}/neighbour/Bass.preset ${DIR}/neighbour/.00000000000000aa.preset.tmp SYMBOLIC)
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/plant_names.sh ${DIR}/names)
file(WRITE ${DIR}/kept/Kept.preset "kept")
execute_process(COMMAND chattr +i ${DIR}/kept/Kept.preset RESULT_VARIABLE immutable OUTPUT_QUIET ERROR_QUIET)
if(immutable EQUAL 0)
  file(WRITE ${DIR}/kept/immutable "")
endif()
