# Run first at install time: which folders on the way to the install's
# destinations are not there yet, and so will be the install's own.
set(_norvik_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH _norvik_root)
string(REGEX REPLACE "(.)/+$" "\\1" _norvik_root "${_norvik_root}")
message(STATUS "norvik-uninstall: ${_norvik_root}/${_norvik_uninstaller} removes this install, "
               "even one that stops half-way")

set(_norvik_made_dirs)
set(_norvik_old_files)
# A reinstall over an earlier one: the folders that one made stay ours, and
# so do its files, whether this install puts them again or not.
set(_norvik_old "${_norvik_root}/${_norvik_uninstaller}")
if(EXISTS "${_norvik_old}" AND NOT IS_SYMLINK "${_norvik_old}")
  file(STRINGS "${_norvik_old}" _norvik_old_lines)
  set(_norvik_in_files FALSE)
  foreach(_line IN LISTS _norvik_old_lines)
    if(_line MATCHES "^# made folder: (.+)$")
      list(APPEND _norvik_made_dirs "${CMAKE_MATCH_1}")
    elseif(_line MATCHES "<<'NORVIK_FILES'$")
      set(_norvik_in_files TRUE)
    elseif(_line STREQUAL "NORVIK_FILES")
      set(_norvik_in_files FALSE)
    elseif(_norvik_in_files AND NOT _line STREQUAL "" AND NOT IS_ABSOLUTE "${_line}"
           AND NOT _line MATCHES "(^|/)[.][.]?(/|$)")
      list(APPEND _norvik_old_files "${_line}")
    endif()
  endforeach()
endif()
foreach(_dest IN LISTS _norvik_destinations)
  set(_dir "${_dest}")
  while(NOT _dir STREQUAL "")
    if(NOT IS_DIRECTORY "${_norvik_root}/${_dir}")
      list(APPEND _norvik_made_dirs "${_dir}")
    endif()
    cmake_path(GET _dir PARENT_PATH _dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _norvik_made_dirs)
