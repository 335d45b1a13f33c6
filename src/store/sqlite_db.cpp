/*
 * Wraps SQLite calls so that failures come back as StoreError values and destructors release the
 * handles. A cached statement travels in a circle: Connection::cached takes it from the cache or
 * prepares it, the caller binds and steps it, and the CachedStatement destructor puts it back. A
 * CachedStatement must therefore be destroyed before its connection. Row getters record a type
 * mismatch instead of failing, so callers read the columns first and then ask check().
 */
#include "store/sqlite_db.h"

#include <algorithm>

#include <fmt/format.h>

namespace norvik::sqlite {

StoreError error_from(sqlite3* db, int code) {
    // The connection's message belongs to its latest failure; a code from a
    // call that did not touch it (or no connection at all) has only its name.
    const char* text = db != nullptr && sqlite3_extended_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return StoreError::sqlite(code, text != nullptr ? text : "errore sconosciuto");
}

// ---- Row ----

void Row::type_error(int col, const char* expected) {
    if (error_) return;
    const char* name = sqlite3_column_name(stmt_, col);
    error_ = StoreError::sqlite(SQLITE_MISMATCH, fmt::format("colonna {} ({}): atteso un valore {}", col,
                                                             name != nullptr ? name : "?", expected));
}

std::int64_t Row::i64(int col) {
    // sqlite3_column_int64 would convert silently, reading NULL as 0 and the text "12abc" as 12,
    // so the stored type is tested first.
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) {
        type_error(col, "intero");
        return 0;
    }
    return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> Row::opt_i64(int col) {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return i64(col);
}

std::string Row::text(int col) {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) {
        type_error(col, "di testo");
        return {};
    }
    // The pointer is fetched before the byte count because fetching may convert the text to UTF-8
    // and change its length; the explicit count keeps embedded zero bytes.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Row::opt_text(int col) {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
}

Result<void> Row::check() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
Result<void> bound(sqlite3_stmt* stmt, int rc) {
    if (rc == SQLITE_OK) return {};
    return std::unexpected(error_from(sqlite3_db_handle(stmt), rc));
}
}  // namespace

Result<void> Statement::bind(int index, std::int64_t value) {
    return bound(stmt_, sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes the engine copy the bytes during the call, so the view may expire
    // before step().
    return bound(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, Null) { return bound(stmt_, sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is built before the reset, while the connection still holds the message of the
    // failed step.
    auto err = error_from(sqlite3_db_handle(stmt_), rc);
    sqlite3_reset(stmt_);
    return std::unexpected(std::move(err));
}

Result<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

// Both calls are needed: the engine refuses new bindings on a statement stepped but not reset, and
// a reset alone keeps the old values, which a skipped parameter would then reuse.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- Cache ----

CachedStatement::~CachedStatement() {
    if (cache_ != nullptr && stmt_.raw() != nullptr) cache_->give_back(std::move(sql_), stmt_.release());
}

// Matches on the exact text. While an entry is out, a second request for the same SQL misses and
// prepares another, so two equal entries can end up in the cache.
std::optional<std::pair<std::string, sqlite3_stmt*>> StatementCache::take(std::string_view sql) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == sql; });
    if (it == entries_.end()) return std::nullopt;
    auto entry = std::move(*it);
    entries_.erase(it);
    return entry;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* stmt) {
    // Ends a read that stopped before its last row, which would otherwise hold its read
    // transaction open while the statement sits idle.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (entries_.size() >= capacity_) {
        sqlite3_finalize(entries_.back().second);
        entries_.pop_back();
    }
    entries_.insert(entries_.begin(), {std::move(sql), stmt});
}

void StatementCache::clear() {
    for (auto& [sql, stmt] : entries_) sqlite3_finalize(stmt);
    entries_.clear();
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        auto err = error_from(db, rc);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(err));
    }
    // error_from compares against the extended code; with primary codes only, SQLITE_BUSY_SNAPSHOT
    // (517) would arrive as 5 and lose its message.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

// The cache stays at the same heap address, so CachedStatements already handed out keep a valid
// pointer after the move.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection::~Connection() {
    if (cache_) cache_->clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<void> Connection::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(error(rc));
    }
    return Statement(stmt);
}

Result<CachedStatement> Connection::cached(std::string_view sql) {
    if (auto hit = cache_->take(sql)) return CachedStatement(*cache_, std::move(hit->first), hit->second);
    auto fresh = prepare(sql);
    if (!fresh) return std::unexpected(fresh.error());
    return CachedStatement(*cache_, std::string(sql), fresh->release());
}

void Connection::rollback_quietly() {
    if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---- Transaction ----

Result<WriteTransaction> WriteTransaction::begin(Connection& conn) {
    // IMMEDIATE takes the write lock here, so a busy database fails at the start and not at a
    // write halfway through.
    if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return WriteTransaction(conn);
}

WriteTransaction::~WriteTransaction() {
    if (open_) conn_->rollback_quietly();
}

Result<void> WriteTransaction::commit() {
    // Cleared first so the destructor leaves the connection alone; the rollback below ends a
    // transaction that a failed COMMIT, for example on SQLITE_BUSY, left open, and r keeps the
    // commit's error.
    open_ = false;
    auto r = conn_->exec("COMMIT");
    conn_->rollback_quietly();
    return r;
}

}  // namespace norvik::sqlite
