# cmake -DOUT=<folder> -DSOURCE=<folder of our own licence texts> -DPACKAGES=<name=package,...> -P GatherLicenses.cmake
# Fills <folder> with one text per component the program links or ships:
# the distribution's copyright file of each library package, and the texts
# kept in the source tree for what the build brings itself (the model server).
# A package whose copyright file is missing fails the build: shipping without
# a licence text is not an option.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
string(REPLACE "," ";" PACKAGES "${PACKAGES}")
foreach(pair IN LISTS PACKAGES)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 package)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "licence text of ${name} not found: ${copyright}")
  endif()
  file(READ "${copyright}" text)
  file(WRITE "${OUT}/${name}.txt" "${name} (Debian package ${package})\n\n${text}")
endforeach()
file(GLOB own "${SOURCE}/*.txt")
foreach(file IN LISTS own)
  get_filename_component(base "${file}" NAME)
  configure_file("${file}" "${OUT}/${base}" COPYONLY)
endforeach()
