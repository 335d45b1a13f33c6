# Writes OUT: the PNGs in PNGS, one for each square size in SIZES (in this
# order), as byte arrays behind `std::span<const unsigned char> FUNCTION(int
# size)` in NAMESPACE, declared in HEADER; other sizes give an empty span.
set(body "// Generated from ${WHAT}.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(i 0)
foreach(png IN LISTS PNGS)
  list(GET SIZES ${i} size)
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kPng${size}[] = {${bytes}};\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nstd::span<const unsigned char> ${FUNCTION}(int size) {\n  switch (size) {\n")
foreach(size IN LISTS SIZES)
  string(APPEND body "    case ${size}: return kPng${size};\n")
endforeach()
string(APPEND body "    default: return {};\n  }\n}\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT} "${body}")
