# Given to llama.cpp's configuration by scripts/build-llama-server (CMAKE_PROJECT_INCLUDE), so
# its sources stay as the checksummed bundle has them: compiles the llama-server libraries in
# unity batches. Most of their ~300 sources are small files behind the same heavy headers, so
# parsing those headers once per batch instead of once per file is most of the build's processor
# time. ggml stays as it is: its kernels are few, large and performance-critical.
#
# A batch is sound only if no file-local name, macro or using-directive of one file can meet
# another file. The files below keep a translation unit of their own for that reason.
include_guard(GLOBAL)

function(llama_server_unity_build)
  set(batched llama mtmd llama-common server-context llama-server-impl)
  set_target_properties(${batched} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)

  set(alone_llama
    src/models/gemma3n.cpp          # static ggml_view_2d_slice, as in models/gemma4.cpp
    src/llama-kv-cache-dsv4.cpp)    # static dsv4_plan_positions (llama-graph.cpp) and DSV4_*_RATIO (models/deepseek4.cpp)
  set(alone_mtmd
    tools/mtmd/mtmd-helper.cpp      # defines the miniaudio and stb_image configuration macros before including them
    tools/mtmd/mtmd-helper-gen.cpp) # its own LOG_* macros; refuses mtmd's internal headers (clip-impl.h)
  set(alone_llama-common
    common/arg.cpp                  # using namespace common_arg_utils at file scope
    common/json.cpp                 # JSON_ASSERT configures nlohmann/json.hpp; its ordered_json is another type
    common/chat-auto-parser-generator.cpp  # static foreach_function, as in chat.cpp
    common/jinja/lexer.cpp          # each defines FILENAME for jinja/runtime.h's log macro;
    common/jinja/parser.cpp         # runtime.cpp, the fifth, stays batched
    common/jinja/value.cpp
    common/jinja/caps.cpp)
  set(alone_server-context
    tools/server/server-common.cpp) # a static tokens_to_str overload beside the shared one server-context.cpp calls

  foreach(target IN LISTS batched)
    foreach(file IN LISTS alone_${target})
      if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${file}")
        message(FATAL_ERROR "llama-server unity build: ${file} is gone; check the batches against the new sources")
      endif()
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL llama_server_unity_build)
