# Installing Norvik the way a Linux desktop expects it, and the Debian package
# of the same tree (cpack -G DEB in the build folder):
#   <prefix>/lib/norvik/         the program with its helpers, llama-server, norvik-pdf and norvik-keys
#   <prefix>/bin/norvik          a link to the program
#   <prefix>/share/norvik/       the pet's skin and the licence texts
#   <prefix>/share/applications/com.quarnet.norvik.desktop, and its icon in the hicolor theme
#   <prefix>/share/man/man1/norvik.1.gz, <prefix>/share/doc/norvik/
# The program finds its helpers beside itself and the shared files two
# folders up, in share/norvik.
set(NORVIK_PROGRAM_DIR lib/norvik)
set(NORVIK_ICON_NAME com.quarnet.norvik)
# The pet's squirrel; below 32 px its bolder drawing without the small details.
set(NORVIK_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/norvik.svg)
set(NORVIK_ICON_SMALL_SOURCE ${CMAKE_SOURCE_DIR}/icons/norvik-small.svg)
set(NORVIK_ICON_SIZES 16 22 24 32 48 64 128 256)

include(NorvikUninstall)
set(norvik_install_destinations ${NORVIK_PROGRAM_DIR} bin share/norvik/skin share/norvik/licenses share/applications
    share/doc/norvik share/man/man1 share/icons/hicolor/scalable/apps)
foreach(size IN LISTS NORVIK_ICON_SIZES)
  list(APPEND norvik_install_destinations share/icons/hicolor/${size}x${size}/apps)
endforeach()
norvik_uninstall_begin(${NORVIK_PROGRAM_DIR}/norvik-uninstall "${norvik_install_destinations}")

norvik_install(TARGETS norvik norvik-pdf norvik-keys RUNTIME DESTINATION ${NORVIK_PROGRAM_DIR})
# Built by scripts/setup; installing without it fails with the missing path.
norvik_install(PROGRAMS ${CMAKE_SOURCE_DIR}/binaries/llama-server DESTINATION ${NORVIK_PROGRAM_DIR})
norvik_install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${NORVIK_PROGRAM_DIR}/norvik \"\${bin}/norvik\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin}/norvik\")
  message(STATUS \"Installing: \${bin}/norvik -> ../${NORVIK_PROGRAM_DIR}/norvik\")
")
norvik_install(DIRECTORY ${CMAKE_BINARY_DIR}/src/app/skin/ DESTINATION share/norvik/skin)
norvik_install(DIRECTORY ${CMAKE_BINARY_DIR}/src/app/licenses/ DESTINATION share/norvik/licenses)
norvik_install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/com.quarnet.norvik.desktop DESTINATION share/applications)
norvik_install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION share/doc/norvik)

# The manual page and the package's change log, compressed as Debian keeps them.
set(packaging_gz)
foreach(pair norvik.1:share/man/man1 changelog:share/doc/norvik)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 destination)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/linux/${name} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/${name})
  list(APPEND packaging_gz ${gz})
  norvik_install(FILES ${gz} DESTINATION ${destination})
endforeach()
add_custom_target(norvik_packaging_texts ALL DEPENDS ${packaging_gz})

# The launcher's icon: the picture itself for scalable themes, and PNGs at
# the usual sizes rendered from it.
norvik_install(FILES ${NORVIK_ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps RENAME ${NORVIK_ICON_NAME}.svg)
set(icon_pngs)
foreach(size IN LISTS NORVIK_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${NORVIK_ICON_NAME}.png)
  set(source ${NORVIK_ICON_SOURCE})
  if(size LESS 32)
    set(source ${NORVIK_ICON_SMALL_SOURCE})
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND norvik_render_icon ${source} ${size} ${png}
    DEPENDS norvik_render_icon ${source} VERBATIM)
  list(APPEND icon_pngs ${png})
  norvik_install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(norvik_launcher_icons ALL DEPENDS ${icon_pngs})

# Whatever builds the program (scripts/run builds only it) builds all the
# install reads, so an install right after it finds every file.
add_dependencies(norvik norvik_launcher_icons norvik_packaging_texts)

# The Debian package: the same tree under /usr, its library packages found
# by dpkg-shlibdeps, plus what the program needs without linking it.
set(CPACK_GENERATOR DEB)
# Everything but the uninstaller, which only a `cmake --install` needs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_NAME norvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quarnet")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion that tidies documents with a local language model")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "An animated pet lives on the desktop, reads the documents dropped on it\n"
  "(PDF, Word, text, scans through OCR), asks a language model that runs on\n"
  "this computer how to file them, and copies them into category folders with\n"
  "verification and undo. It also offers a chat, reminders and PDF tools.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(NORVIK_PACKAGE_MAINTAINER "Norvik developers <norvik@quarnet.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NORVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OCR data in both languages; the graphics loader is opened only when present.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-ita, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libvulkan1")
include(CPack)
