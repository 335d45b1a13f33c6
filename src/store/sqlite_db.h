#pragma once
// A thin RAII layer over SQLite's C API: one connection, prepared statements,
// a small statement cache, typed row reading and a write transaction that
// rolls back unless committed. Every value from outside reaches SQL only as
// a bound parameter.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "store/store_error.h"

namespace norvik::sqlite {

template <class T>
using Result = std::expected<T, StoreError>;

// The engine's error for `code`, with the connection's message when it has one.
StoreError error_from(sqlite3* db, int code);

// Reads one result row with strict column types: a column of an unexpected
// type marks the row as unreadable (the first such error is kept), like a
// value that cannot be converted.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::int64_t i64(int col);
    std::optional<std::int64_t> opt_i64(int col);
    std::string text(int col);
    std::optional<std::string> opt_text(int col);
    bool flag(int col) { return i64(col) != 0; }

    Result<void> check() const;

private:
    void type_error(int col, const char* expected);

    sqlite3_stmt* stmt_;
    std::optional<StoreError> error_;
};

// A NULL parameter.
struct Null {};

// One prepared statement. Owns its handle unless it belongs to a cache entry
// (CachedStatement gives it back instead of finalizing it).
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    sqlite3_stmt* raw() const { return stmt_; }
    sqlite3_stmt* release() { return std::exchange(stmt_, nullptr); }

    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, std::string_view value);
    Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, Null);
    Result<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Result<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
    Result<void> bind(int index, std::uint32_t value) { return bind(index, std::int64_t{value}); }
    template <class T>
    Result<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, Null{});
    }

    // Binds the arguments to ?1, ?2, ... in order.
    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        Result<void> result;
        int index = 0;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // Binds the parameter named `name` (":year"). A statement without that
    // parameter is left as it is, so one set of values serves every variant
    // of a statement built from optional parts.
    template <class T>
    Result<void> bind_named(const char* name, const T& value) {
        const int index = sqlite3_bind_parameter_index(stmt_, name);
        return index == 0 ? Result<void>{} : bind(index, value);
    }

    // One step: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, ignoring rows.
    Result<void> run();
    Row row() const { return Row(stmt_); }
    // Ready for new bindings and a new run.
    void reset();

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class StatementCache;

// A statement taken out of the cache for one use; given back when destroyed.
class CachedStatement {
public:
    CachedStatement(StatementCache& cache, std::string sql, sqlite3_stmt* stmt)
        : cache_(&cache), sql_(std::move(sql)), stmt_(stmt) {}
    CachedStatement(CachedStatement&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)), sql_(std::move(other.sql_)), stmt_(std::move(other.stmt_)) {}
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement* operator->() { return &stmt_; }
    Statement& operator*() { return stmt_; }

private:
    StatementCache* cache_;
    std::string sql_;
    Statement stmt_;
};

// Most recently used statements first; a statement in use is out of the cache,
// so eviction never finalizes one that a caller still holds.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The cached statement for `sql`, removed from the cache, or none.
    std::optional<std::pair<std::string, sqlite3_stmt*>> take(std::string_view sql);
    void give_back(std::string sql, sqlite3_stmt* stmt);
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::vector<std::pair<std::string, sqlite3_stmt*>> entries_;
};

class Connection {
public:
    static constexpr std::size_t kCacheCapacity = 16;

    // sqlite3_open_v2 with `flags`, extended result codes on. The connection is
    // closed again when opening fails.
    static Result<Connection> open(const std::filesystem::path& file, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    sqlite3* raw() const { return db_; }

    // Runs a batch of statements (schema scripts, pragmas, BEGIN/COMMIT).
    Result<void> exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);
    Result<CachedStatement> cached(std::string_view sql);

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
    // ROLLBACK when inside a transaction; its own failure is ignored.
    void rollback_quietly();

    StoreError error(int code) const { return error_from(db_, code); }

private:
    explicit Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>(kCacheCapacity)) {}

    sqlite3* db_;
    std::unique_ptr<StatementCache> cache_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when it goes out of scope uncommitted.
class WriteTransaction {
public:
    static Result<WriteTransaction> begin(Connection& conn);
    WriteTransaction(WriteTransaction&& other) noexcept
        : conn_(other.conn_), open_(std::exchange(other.open_, false)) {}
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    ~WriteTransaction();

    // COMMIT; a connection still inside the transaction afterwards is rolled back.
    Result<void> commit();

private:
    explicit WriteTransaction(Connection& conn) : conn_(&conn), open_(true) {}
    Connection* conn_;
    bool open_;
};

}  // namespace norvik::sqlite
