# What keeps a cold build short on two cores besides ccache: line-table debug
# information and a faster linker. Included before any target exists.

# Line tables (-g1) give backtraces and sanitizer reports with file and line
# at a fifth to a third less compile time than full debug information, and objects a
# fraction of the size to link. `full` brings back variables and types.
set(NORVIK_DEBUG_INFO "lines" CACHE STRING "Debug information of RelWithDebInfo and Debug builds: lines (-g1) or full (-g)")
set_property(CACHE NORVIK_DEBUG_INFO PROPERTY STRINGS lines full)
if(NORVIK_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
elseif(NOT NORVIK_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "NORVIK_DEBUG_INFO must be lines or full, not ${NORVIK_DEBUG_INFO}")
endif()

# The linker: lld, else mold, else the toolchain's own. ld.bfd spends three
# to four times the CPU of either on a test program; on two busy cores CPU is
# what counts, and lld spent a little less than mold.
set(NORVIK_LINKER "auto" CACHE STRING "Linker: auto (lld, then mold, then the default), lld, mold or default")
set_property(CACHE NORVIK_LINKER PROPERTY STRINGS auto lld mold default)
include(CheckLinkerFlag)
set(_norvik_linkers ${NORVIK_LINKER})
if(NORVIK_LINKER STREQUAL "auto")
  set(_norvik_linkers lld mold)
endif()
foreach(_linker IN LISTS _norvik_linkers)
  if(_linker STREQUAL "default")
    break()
  endif()
  check_linker_flag(CXX "-fuse-ld=${_linker}" NORVIK_HAS_LD_${_linker})
  if(NORVIK_HAS_LD_${_linker})
    add_link_options(-fuse-ld=${_linker})
    message(STATUS "Linking with ${_linker}")
    break()
  elseif(NOT NORVIK_LINKER STREQUAL "auto")
    message(FATAL_ERROR "NORVIK_LINKER=${NORVIK_LINKER}, but the compiler cannot link with it")
  endif()
endforeach()

# Unity builds: each target's sources are compiled sixteen at a time as one
# translation unit, so the heavy headers (spdlog, nlohmann/json, asio, GTK,
# gtest) are parsed once per batch instead of once per file: on a sample of
# the organizer, 16 files took 203 s of CPU one by one, 69 s in batches of 8
# and 47 s as one batch of 16. Larger batches would leave a core idle while
# the last batch of a library compiles, and a one-file edit recompiles its
# whole batch (47 s there instead of 25 s). Set before any target exists, so
# every library, test and tool of the project gets it. A batch can hide a
# missing include that a file gets from the one before it: OFF compiles each
# file on its own, the build that checks that every file includes what it uses.
option(NORVIK_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(NORVIK_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch; 0 puts a whole target in one batch")
set(CMAKE_UNITY_BUILD ${NORVIK_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${NORVIK_UNITY_BATCH_SIZE})
# GCC takes the .cpp files a batch includes for headers and warns when a
# coroutine frame there holds a file-local type (-Wsubobject-linkage), a
# warning meant for headers shared by several translation units.
if(NORVIK_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
