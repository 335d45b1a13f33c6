#include "store/store.h"

#include <cctype>

#include "core/log.h"
#include "platform/regular_file.h"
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

// The schema version written in the file's header, read without the engine:
// opening a write-ahead-log file through the engine creates its -wal and -shm
// files. None for a file that is missing, empty or not an archive.
std::optional<std::int32_t> header_version(const std::filesystem::path& file) {
    constexpr std::string_view kMagic{"SQLite format 3\0", 16};
    constexpr std::size_t kVersionOffset = 60;
    auto opened = platform::open_regular_file(file);
    if (!opened) return std::nullopt;
    auto header = opened->read_up_to(100);
    if (!header || header->size() < 100 || !header->starts_with(kMagic)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>((*header)[kVersionOffset + i]);
    return static_cast<std::int32_t>(v);
}

StoreResult<sqlite::Connection> configured_connection(const std::filesystem::path& file) {
    // A newer program's file is refused before anything is written to it or
    // created beside it.
    if (const auto version = header_version(file); version && *version > kSchemaVersion) {
        return std::unexpected(StoreError::newer_schema(*version));
    }
    auto conn = sqlite::Connection::open(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!conn) return std::unexpected(conn.error());
    leave_file_as_is_on_close(*conn, true);
    sqlite3_busy_timeout(conn->raw(), 2000);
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
