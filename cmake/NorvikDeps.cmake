# Every third-party library comes from Debian packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
if(NORVIK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NORVIK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xscrnsaver xres)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

# Standalone Asio is header-only.
add_library(norvik_asio INTERFACE)
target_compile_definitions(norvik_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio picks aligned_alloc/free or operator new/delete for its handler memory
# by a macro of the standard library, which a file that includes Asio before
# any standard header has not seen yet: two files would then free with free()
# what the other took with operator new. Said here, every file agrees.
target_compile_definitions(norvik_asio INTERFACE ASIO_HAS_STD_ALIGNED_ALLOC=1)
# This Asio looks for C++20 coroutines with GCC only; clang (the fuzz build)
# has them as well.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_definitions(norvik_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
target_link_libraries(norvik_asio INTERFACE Threads::Threads)
