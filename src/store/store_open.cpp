#include "store/store.h"

#include <cctype>

#include <fmt/format.h>

#include "core/log.h"
#include "store/schema.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

bool is_wal(std::string_view mode) {
    if (mode.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::tolower(static_cast<unsigned char>(mode[i])) != "wal"[i]) return false;
    }
    return true;
}

StoreResult<std::string> query_text(sqlite::Connection& conn, const char* sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::string();
    auto row = stmt->row();
    auto text = row.opt_text(0).value_or("");
    if (auto ok = row.check(); !ok) return std::unexpected(ok.error());
    return text;
}

// While the file is being opened, closing the connection must leave the file
// and its write-ahead log exactly as they were: by default the engine copies
// the log into the file and deletes it on close, which would rewrite a newer
// program's archive and part a damaged archive (set aside with its log) from
// the log's contents.
void leave_file_as_is_on_close(sqlite::Connection& conn, bool leave) {
    sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, leave ? 1 : 0, nullptr);
}

// Reading the schema makes the engine check the header and every definition
// in it. A file format it does not know is a damaged header: no program ever
// wrote one into an archive.
StoreResult<void> read_schema(sqlite::Connection& conn) {
    auto read = conn.exec("SELECT count(*) FROM sqlite_schema");
    if (read || read.error().primary_code() != SQLITE_ERROR ||
        read.error().text().find("unsupported file format") == std::string::npos) {
        return read;
    }
    return std::unexpected(StoreError::sqlite(SQLITE_CORRUPT, read.error().text()));
}

// The file as an address the engine reads without locking, writing or
// creating anything beside it: it would create the -wal and -shm files of a
// write-ahead-log archive.
std::string untouched_file_uri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') uri += static_cast<char>(c);
        else uri += fmt::format("%{:02X}", c);
    }
    return uri + "?immutable=1";
}

// The schema version of an existing archive, as the engine reads it from a
// header and schema it accepts: the raw bytes of a damaged header can read as
// any version. None for a file that is missing or empty, or that the engine
// refuses (opening it for real then meets the fault). The log is not read
// here; its version is checked once the archive is open.
std::optional<std::int32_t> accepted_header_version(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) == 0 || ec) {
        return std::nullopt;
    }
    auto conn = sqlite::Connection::open(untouched_file_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI |
                                                                      SQLITE_OPEN_NOMUTEX);
    if (!conn) return std::nullopt;
    if (!read_schema(*conn)) return std::nullopt;
    auto version = read_user_version(*conn);
    if (!version) return std::nullopt;
    return *version;
}

StoreResult<sqlite::Connection> configured_connection(const std::filesystem::path& file) {
    // A newer program's file is refused before anything is written to it or
    // created beside it.
    if (const auto version = accepted_header_version(file); version && *version > kSchemaVersion) {
        return std::unexpected(StoreError::newer_schema(*version));
    }
    auto conn = sqlite::Connection::open(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!conn) return std::unexpected(conn.error());
    leave_file_as_is_on_close(*conn, true);
    sqlite3_busy_timeout(conn->raw(), 2000);
    // Only a header and schema the engine accepts make an archive: anything
    // else is a damaged file, whatever its bytes say.
    if (auto r = read_schema(*conn); !r) return std::unexpected(r.error());
    for (const char* name : {"foreign_keys", "synchronous", "secure_delete"}) {
        const std::string_view value = std::string_view(name) == "synchronous" ? "NORMAL" : "ON";
        if (auto r = pragma_set(*conn, name, value); !r) return std::unexpected(r.error());
    }
    // The spending reads test every entry for a newer copy of its file, at
    // random places of an index: with the engine's default 2 MiB of pages the
    // index of a large archive no longer stays in memory and each test reads
    // from the file again. Pages are taken only as they are read.
    if (auto r = pragma_set(*conn, "cache_size", std::int64_t{-kPageCacheKiB}); !r) {
        return std::unexpected(r.error());
    }
    // The log of a newer program that stopped early can hold a newer version
    // than the file's header.
    auto version = read_user_version(*conn);
    if (!version) return std::unexpected(version.error());
    if (*version > kSchemaVersion) return std::unexpected(StoreError::newer_schema(*version));

    auto mode = query_text(*conn, "PRAGMA journal_mode=WAL");
    if (!mode) return std::unexpected(mode.error());
    if (!is_wal(*mode)) log::get("norvik_lib::store")->warn("archivio senza WAL (journal_mode={})", *mode);

    if (auto r = migrate_schema(*conn); !r) return std::unexpected(r.error());
    leave_file_as_is_on_close(*conn, false);
    return std::move(*conn);
}

}  // namespace

Store::Store(sqlite::Connection conn, std::optional<std::filesystem::path> portable_base)
    : portable_base_(std::move(portable_base)), conn_(std::move(conn)) {}

Store::Locked Store::lock() {
    std::unique_lock guard(mutex_);
    if (conn_.in_transaction()) {
        log::get("norvik_lib::store")->warn("archivio: transazione rimasta aperta da un'operazione interrotta, la annullo");
        conn_.rollback_quietly();
    }
    return Locked(std::move(guard), conn_);
}

StoreResult<std::shared_ptr<Store>> open_store(const std::filesystem::path& file,
                                               std::optional<std::filesystem::path> portable_base) {
    auto conn = configured_connection(file);
    if (!conn) return std::unexpected(conn.error());
    return std::make_shared<Store>(std::move(*conn), std::move(portable_base));
}

StoreResult<void> Store::checkpoint_store() {
    auto db = lock();
    auto stmt = db->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return {};
}

StoredPath Store::to_stored_path(const std::filesystem::path& path) const {
    return norvik::to_stored_path(portable_base_, path);
}

std::filesystem::path Store::from_stored_path(std::string_view text, bool relative_to_base) const {
    return norvik::from_stored_path(portable_base_, text, relative_to_base);
}

Category category_from_key(std::string_view key) {
    if (auto c = parse_category_key(key)) return *c;
    log::get("norvik_lib::store")->warn("categoria sconosciuta nell'archivio: {}", key);
    return Category::altro;
}

StoreResult<void> check_due_date(std::string_view text) {
    if (store_text::parse_date(text)) return {};
    return std::unexpected(StoreError::message(BiText{"La data non è valida.", "The date isn't valid."}));
}

std::string_view operation_kind_key(OperationKind kind) { return kind == OperationKind::move ? "move" : "copy"; }

OperationKind operation_kind_from_key(std::string_view key) {
    return key == "move" ? OperationKind::move : OperationKind::copy;
}

std::string_view reminder_origin_key(ReminderOrigin origin) {
    switch (origin) {
        case ReminderOrigin::document: return "document";
        case ReminderOrigin::chat: return "chat";
        case ReminderOrigin::manual: break;
    }
    return "manual";
}

std::string_view watch_decision_key(WatchDecision decision) {
    switch (decision) {
        case WatchDecision::baseline: return "baseline";
        case WatchDecision::asked: return "asked";
        case WatchDecision::accepted: return "accepted";
        case WatchDecision::declined: break;
    }
    return "declined";
}

}  // namespace norvik
