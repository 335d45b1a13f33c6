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
