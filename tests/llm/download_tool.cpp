// A tiny program that downloads one model file and ends: the download tests
// kill it halfway and start it again.
// Usage: llm_download_tool <url> <sha256> <size> <file name> <models folder> <checkpoint bytes>
#include <charconv>
#include <cstdio>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"
#include "llm/download/model_transfer.h"

namespace {

std::uint64_t number(std::string_view text) {
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s url sha256 size file_name models_dir checkpoint_bytes\n", argv[0]);
        return 2;
    }
    norvik::ModelConfig model{argv[1], argv[2], number(argv[3]), argv[4]};
    norvik::TransferTuning tuning;
    tuning.checkpoint_bytes = number(argv[6]);
    norvik::Runtime rt(1, 2);
    auto done = asio::co_spawn(rt.executor(),
                               norvik::download_model(rt, model, argv[5], {}, {}, nullptr, tuning), asio::use_future);
    const auto result = done.get();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    return 0;
}
