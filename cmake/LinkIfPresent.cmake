# cmake -DSRC=<file> -DDST=<link> -P LinkIfPresent.cmake
if(EXISTS "${SRC}")
  file(CREATE_LINK "${SRC}" "${DST}" SYMBOLIC)
endif()
