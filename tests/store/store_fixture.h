#pragma once
// A real archive file in a fresh folder, and small builders for the records
// the tests record.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/language.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace norvik::test {

// Collects what one logger writes while it lives.
class StoreLogCapture {
public:
    explicit StoreLogCapture(std::string_view target);
    ~StoreLogCapture();
    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// A digest made of one repeated hexadecimal digit pattern, unique per seed.
std::string digest(int seed);

NewDocument make_document(std::string dest_name, int seed = 1);
NewOperation make_operation(std::vector<NewDocument> documents, std::string machine = "host\\ada");

// One value from a query on a second, raw connection to the same file.
std::int64_t raw_count(const std::filesystem::path& db, const std::string& sql);
std::string raw_text(const std::filesystem::path& db, const std::string& sql);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path db_path() const { return dir_.path() / "norvik.db"; }
    Store& store() { return *store_; }
    // Reopens the file (with another portable base, if given).
    void reopen(std::optional<std::filesystem::path> portable_base = std::nullopt);
    // Records an operation that must succeed; returns its id.
    std::int64_t record(const NewOperation& op, std::string_view today = "2024-01-01");
    // One integer from SQL on the store's own connection.
    std::int64_t count(const std::string& sql);

    TempDir dir_{"norvik-store"};
    LanguageOverride italian_{Language::it};
    std::shared_ptr<Store> store_;
};

}  // namespace norvik::test
