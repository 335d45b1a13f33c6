# An uninstaller for `cmake --install`: <prefix>/lib/norvik/norvik-uninstall
# removes exactly the files this install put under the prefix and the
# folders it made there, and nothing else. Its lists live in the installed
# tree itself, so a later build, package or install elsewhere (cpack rewrites
# build/install_manifest.txt with its own /usr paths) cannot change what it
# removes. The Debian package does not carry it: apt removes the package.
#
# norvik_uninstall_begin() goes before every other install rule, and every
# rule after it is made with norvik_install(): install rules run in the order
# they are declared, so the first sees the prefix as it was, and the
# uninstaller is written at once and again after each rule. An install that
# stops half-way (a missing file, a full disk) leaves one that removes what
# it had put.

set(NORVIK_UNINSTALL_COMPONENT norvik_uninstaller)

# `destinations`: every folder, relative to the prefix, that an install rule
# puts files in; the folders on the way to them are taken in as well.
function(norvik_uninstall_begin uninstaller destinations)
  install(CODE "
    set(_norvik_uninstaller \"${uninstaller}\")
    set(_norvik_destinations \"${destinations}\")
    set(_norvik_template \"${CMAKE_SOURCE_DIR}/packaging/linux/norvik-uninstall.in\")
  " COMPONENT ${NORVIK_UNINSTALL_COMPONENT})
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/uninstall/begin.cmake COMPONENT ${NORVIK_UNINSTALL_COMPONENT})
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/uninstall/write.cmake COMPONENT ${NORVIK_UNINSTALL_COMPONENT})
endfunction()

# install() with the same arguments, then the uninstaller written again with
# what the install has put so far. Install code that makes files itself
# appends them to CMAKE_INSTALL_MANIFEST_FILES, as install rules do.
function(norvik_install)
  install(${ARGN})
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/uninstall/write.cmake COMPONENT ${NORVIK_UNINSTALL_COMPONENT})
endfunction()
