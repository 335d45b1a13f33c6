#pragma once
// The archive's file format: the numbered migration scripts and the step that
// brings a file to the current version.
#include <array>
#include <span>
#include <string_view>

#include "store/sqlite_db.h"

namespace norvik {

inline constexpr int kSchemaVersion = 2;

// kMigrations[v] takes a file from version v to v + 1.
extern const std::array<const char*, kSchemaVersion> kMigrations;

// Indexes for the busiest queries that the numbered steps leave to a full
// scan (spending totals, the newest documents of a year or month). They are
// not part of any numbered step, so a file keeps its version and stays
// readable by every program of that version: an archive at the current
// version gets the missing ones when it is opened, and loses the retired
// ones. A changed definition always comes under a new name, the old name
// retired.
struct QueryIndex {
    std::string_view name;
    std::string_view sql;  // CREATE INDEX IF NOT EXISTS ...
};
extern const std::array<QueryIndex, 3> kQueryIndexes;
extern const std::array<std::string_view, 2> kRetiredQueryIndexes;

// Brings the file to the version after the last script, one committed step at
// a time; each step's schema change and version number commit together.
// `scripts` is replaceable for tests of a failing step.
sqlite::Result<void> migrate_schema(sqlite::Connection& conn, std::span<const char* const> scripts = kMigrations);

// "PRAGMA name = value", the value as an SQL literal.
sqlite::Result<void> pragma_set(sqlite::Connection& conn, std::string_view name, std::string_view text_value);
sqlite::Result<void> pragma_set(sqlite::Connection& conn, std::string_view name, std::int64_t number_value);

// PRAGMA user_version as a signed 32-bit number.
sqlite::Result<int> read_user_version(sqlite::Connection& conn);

}  // namespace norvik
