#pragma once
// Archives of a given size for the archive benchmarks, built once per run
// through the Store, and a plain SQLite connection to the same file for the
// bare side of each comparison.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace norvik::bench {

struct Archive {
    std::filesystem::path file;
    std::shared_ptr<Store> store;
    std::vector<std::string> digests;  // of archived documents
};

// Built on first use; removed with its log by remove_archives().
Archive& archive(int documents);
void remove_archives();

// A connection of its own with the archive's settings and its own statement
// cache, as a program using SQLite directly would have.
class Bare {
public:
    explicit Bare(const std::filesystem::path& file);
    ~Bare();
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    // Prepared once, reset before every use.
    sqlite3_stmt* stmt(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> stmts_;
};

// Binds a text, or NULL for an empty one.
void bind_text_or_null(sqlite3_stmt* s, int index, const std::string& text);

// Steps through every row reading every column, as a caller that wants the
// values must; appends each row's first column to `ids`.
void read_rows(sqlite3_stmt* s, std::vector<std::int64_t>& ids);

}  // namespace norvik::bench
