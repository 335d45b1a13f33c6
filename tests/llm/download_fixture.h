#pragma once
// A local download server (tests/llm/download_server.py) with one model file.
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model_catalogue.h"
#include "llm/download/model_transfer.h"
#include "llm_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::test {

class DownloadServer {
public:
    DownloadServer(const TempDir& dir, std::size_t size) : dir_(dir) {
        std::mt19937_64 random(42);
        content_.resize(size);
        for (auto& c : content_) c = static_cast<char>(random() & 0xFF);
        write_file(dir_ / "served.bin", content_);
        sha256_ = hash_file_blocking(dir_ / "served.bin").value();
        const auto script = source_dir() / "tests" / "llm" / "download_server.py";
        // Debian's python3, not the first on PATH: a version manager's shim
        // there costs about a second of processor time for each start.
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", script.string(), "--file", (dir_ / "served.bin").string(), "--port-file",
            (dir_ / "port").string(), "--log", (dir_ / "requests.log").string()});
        // Python starts slowly on a busy machine.
        if (!wait_until([&] { return std::filesystem::exists(dir_ / "port"); }, std::chrono::seconds(120))) {
            ADD_FAILURE() << "the download server did not start: " << server_->stderr_text();
            return;
        }
        port_ = read_file(dir_ / "port");
    }

    const std::string& content() const { return content_; }
    const std::string& sha256() const { return sha256_; }

    std::string url(const std::string& query = "") const {
        return "http://127.0.0.1:" + port_ + "/model.gguf" + (query.empty() ? "" : "?" + query);
    }

    ModelConfig model(const std::string& query = "") const {
        return ModelConfig{url(query), sha256_, content_.size(), "test-model.gguf"};
    }

    // The Range header of every request so far ("" when there was none).
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "requests.log");
        for (std::string line; std::getline(in, line);) {
            const auto j = nlohmann::json::parse(line);
            out.push_back(j["range"].is_null() ? "" : j["range"].get<std::string>());
        }
        return out;
    }

private:
    const TempDir& dir_;
    std::string content_;
    std::string sha256_;
    std::string port_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace norvik::test
