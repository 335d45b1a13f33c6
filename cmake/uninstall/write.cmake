# Run after begin.cmake and after each install rule: writes the uninstaller
# with the files installed so far and the folders made, from
# packaging/linux/norvik-uninstall.in.
set(_norvik_script "${_norvik_root}/${_norvik_uninstaller}")

set(_norvik_files)
foreach(_file IN LISTS _norvik_old_files CMAKE_INSTALL_MANIFEST_FILES)
  if(IS_ABSOLUTE "${_file}")
    cmake_path(NORMAL_PATH _file)
    cmake_path(IS_PREFIX _norvik_root "${_file}" NORMALIZE _inside)
    if(NOT _inside)
      message(FATAL_ERROR "norvik-uninstall: ${_file} is outside ${_norvik_root}")
    endif()
    cmake_path(RELATIVE_PATH _file BASE_DIRECTORY "${_norvik_root}")
  endif()
  list(APPEND _norvik_files "${_file}")
endforeach()
list(APPEND _norvik_files "${_norvik_uninstaller}")
list(REMOVE_DUPLICATES _norvik_files)

# A folder on the way to an installed file that lies below one the install
# made was made by it too (the skin's own folders, say).
foreach(_file IN LISTS _norvik_files)
  cmake_path(GET _file PARENT_PATH _dir)
  while(NOT _dir STREQUAL "")
    foreach(_made IN LISTS _norvik_made_dirs)
      cmake_path(IS_PREFIX _made "${_dir}" _below)
      if(_below)
        list(APPEND _norvik_made_dirs "${_dir}")
        break()
      endif()
    endforeach()
    cmake_path(GET _dir PARENT_PATH _dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _norvik_made_dirs)

# Deepest first, so each folder is empty by the time it is asked to go.
set(_norvik_keyed)
foreach(_dir IN LISTS _norvik_made_dirs)
  string(REGEX REPLACE "[^/]" "" _slashes "${_dir}")
  string(LENGTH "${_slashes}" _depth)
  math(EXPR _key "9000 - ${_depth}")
  list(APPEND _norvik_keyed "${_key}|${_dir}")
endforeach()
list(SORT _norvik_keyed)

set(_norvik_file_lines "")
foreach(_file IN LISTS _norvik_files)
  string(APPEND _norvik_file_lines "${_file}\n")
endforeach()
set(_norvik_dir_lines "")
set(_norvik_made_lines "")
foreach(_dir IN LISTS _norvik_keyed)
  string(REGEX REPLACE "^[0-9]+[|]" "" _dir "${_dir}")
  string(APPEND _norvik_dir_lines "${_dir}\n")
  string(APPEND _norvik_made_lines "# made folder: ${_dir}\n")
endforeach()

# The prefix it will run on: where the tree ends up, without the staging
# folder of DESTDIR. In single quotes for the shell, each quote of its own
# closed, escaped and opened again.
set(_norvik_prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH _norvik_prefix)
string(REGEX REPLACE "(.)/+$" "\\1" _norvik_prefix "${_norvik_prefix}")
string(REPLACE "'" "'\\''" _norvik_prefix "${_norvik_prefix}")

file(READ "${_norvik_template}" _text)
string(REPLACE "@MADE_FOLDERS@\n" "${_norvik_made_lines}" _text "${_text}")
string(REPLACE "@FILES@\n" "${_norvik_file_lines}" _text "${_text}")
string(REPLACE "@FOLDERS@\n" "${_norvik_dir_lines}" _text "${_text}")
string(REPLACE "@SELF@" "${_norvik_uninstaller}" _text "${_text}")
# Last, so nothing in the prefix is taken for a placeholder.
string(REPLACE "@PREFIX@" "prefix='${_norvik_prefix}'" _text "${_text}")
file(WRITE "${_norvik_script}" "${_text}")
file(CHMOD "${_norvik_script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_norvik_script}")
