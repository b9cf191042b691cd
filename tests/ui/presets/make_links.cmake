# Makes the links that the store's link tests look at under Wine, which cannot make
# them from Windows code: a Unix link to a folder outside the root, one inside a real
# sub-folder, and one to a file outside; and in planted/, a symbolic and a hard link
# where a save once wrote its temporary file.   cmake -DDIR=<folder> -P make_links.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/outside ${DIR}/root/Real)
file(WRITE ${DIR}/outside/Keep.preset "keep")
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Real/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside/Keep.preset ${DIR}/root/Linked.preset SYMBOLIC)
file(MAKE_DIRECTORY ${DIR}/planted/outside ${DIR}/planted/root)
file(WRITE ${DIR}/planted/outside/Symbolic.txt "symbolic")
file(WRITE ${DIR}/planted/outside/Hard.txt "hard")
file(CREATE_LINK ${DIR}/planted/outside/Symbolic.txt ${DIR}/planted/root/.Lead.preset.tmp SYMBOLIC)
file(CREATE_LINK ${DIR}/planted/outside/Hard.txt ${DIR}/planted/root/.Pad.preset.tmp)
file(CREATE_LINK ${DIR}/planted/outside/Gone.txt ${DIR}/planted/root/.Gone.preset.tmp SYMBOLIC)
