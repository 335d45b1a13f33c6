#pragma once
// The real llama-server for integration tests: started on 127.0.0.1 with a
// random port and key and the tiny test model, stopped with the object.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace norvik::classify::test {

class LlamaServer {
public:
    // The server binary: $NORVIK_LLAMA_SERVER, else binaries/llama-server of the source tree.
    static std::optional<std::filesystem::path> find_binary();
    // The model writer: $NORVIK_MAKE_TINY_MODEL.
    static std::optional<std::filesystem::path> find_model_maker();

    // Writes the model into `dir` and starts the server; empty when it did not become ready.
    static std::unique_ptr<LlamaServer> start(const std::filesystem::path& binary, const std::filesystem::path& maker,
                                              const std::filesystem::path& dir, std::uint32_t context = 8192);

    const std::string& base_url() const { return base_url_; }
    const std::string& key() const { return key_; }
    std::uint32_t context() const { return context_; }

private:
    std::unique_ptr<norvik::test::ChildProcess> process_;
    std::string base_url_;
    std::string key_;
    std::uint32_t context_ = 0;
};

}  // namespace norvik::classify::test
