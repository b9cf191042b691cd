# Makes the links that the store's link tests look at under Wine, which cannot make
# them from Windows code: a Unix link to a folder outside the root, one inside a real
# sub-folder, and one to a file outside.   cmake -DDIR=<folder> -P make_links.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/outside ${DIR}/root/Real)
file(WRITE ${DIR}/outside/Keep.preset "keep")
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside ${DIR}/root/Real/Escape SYMBOLIC)
file(CREATE_LINK ${DIR}/outside/Keep.preset ${DIR}/root/Linked.preset SYMBOLIC)
