# Adds every direct sub-folder that has a CMakeLists.txt, so a new subsystem
# needs no edit of its parent's list.
macro(norvik_add_all_subdirectories)
  file(GLOB _norvik_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _norvik_children)
  foreach(_child IN LISTS _norvik_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
