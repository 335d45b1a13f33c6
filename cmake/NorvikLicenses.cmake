# norvik_ship_licenses(<target>)
#   Puts a `licenses` folder beside <target>'s executable with the licence
#   texts of every library it links and every program shipped beside it.
#   Library texts come from the distribution's copyright files (the libraries
#   are the system's); the rest from licenses/ in the source tree.
set(NORVIK_LICENSED_PACKAGES
  asio=libasio-dev brotli=libbrotli1 curl=libcurl4 fmt=libfmt9 gcc-runtime=libstdc++6
  glib=libglib2.0-0 gtk3=libgtk-3-0 icu=libicu72 keybinder=libkeybinder-3.0-0
  leptonica=liblept5 libayatana-appindicator=libayatana-appindicator3-1 libx11=libx11-6
  libxi=libxi6 libxres=libxres1 libxss=libxss1 libzip=libzip4 nlohmann-json=nlohmann-json3-dev
  openssl=libssl3 poppler=libpoppler-cpp0v5 pugixml=libpugixml1v5 qpdf=libqpdf29
  spdlog=libspdlog1.10 sqlite=libsqlite3-0 tesseract=libtesseract5 webkitgtk=libwebkit2gtk-4.1-0)

function(norvik_ship_licenses target)
  file(GLOB own CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/licenses/*.txt)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/licenses.stamp)
  # Commas, not semicolons: one argument through the custom command.
  list(JOIN NORVIK_LICENSED_PACKAGES "," packages)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOUT=$<TARGET_FILE_DIR:${target}>/licenses -DSOURCE=${CMAKE_SOURCE_DIR}/licenses
            -DPACKAGES=${packages} -P ${CMAKE_SOURCE_DIR}/cmake/GatherLicenses.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${own} ${CMAKE_SOURCE_DIR}/cmake/GatherLicenses.cmake ${CMAKE_SOURCE_DIR}/cmake/NorvikLicenses.cmake
    COMMENT "Gathering the licence texts beside ${target}"
    VERBATIM)
  add_custom_target(${target}_licenses ALL DEPENDS ${stamp})
  add_dependencies(${target} ${target}_licenses)
endfunction()
