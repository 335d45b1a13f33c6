# norvik_asset_table(<library> FUNCTION <name> FILES <file>...)
#   Embeds front-end files into a static library defining
#   `norvik::shell::AssetTable norvik::shell::<name>()` (declared in
#   shell/embedded_assets.h): hashed names, brotli-compressed contents.
function(norvik_asset_table lib)
  cmake_parse_arguments(ARG "" "FUNCTION" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${lib}_table.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND norvik_embed_assets ${out} ${ARG_FUNCTION} ${ARG_FILES}
    DEPENDS norvik_embed_assets ${ARG_FILES}
    COMMENT "Embedding the front end into ${lib}"
    VERBATIM)
  add_library(${lib} STATIC ${out})
  target_link_libraries(${lib} PUBLIC norvik_shell_config)
endfunction()
