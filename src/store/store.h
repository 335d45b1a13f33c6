#pragma once
// The archive norvik.db: one SQLite connection under one mutex, shared by
// reference count. Every operation is a plain blocking call that holds the
// mutex from its first statement to its last; callers run them on the
// blocking pool, never on the asynchronous workers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"
#include "store/sqlite_db.h"
#include "store/store_error.h"
#include "store/stored_paths.h"

namespace norvik {

template <class T>
using StoreResult = std::expected<T, StoreError>;

// The column list shared by every document query; the FROM clause joins
// documents d with operations o.
inline constexpr std::string_view kDocColumns =
    "SELECT d.id, d.operation_id, d.source_path, d.source_on_stick, d.dest_name, d.sha256, d.size, d.category, "
    "d.doc_date, d.doc_type, d.sender, d.summary, o.dest_dir, o.on_stick, o.machine, d.amount_cents";

class Store {
public:
    Store(sqlite::Connection conn, std::optional<std::filesystem::path> portable_base);

    const std::optional<std::filesystem::path>& portable_base() const { return portable_base_; }

    // The connection for one operation's statements, under the store mutex.
    // A transaction that an earlier holder left open (it failed unexpectedly
    // in the middle) is rolled back first, so one failure never disables the
    // archive.
    class Locked {
    public:
        sqlite::Connection& connection() { return *conn_; }
        sqlite::Connection* operator->() { return conn_; }

    private:
        friend class Store;
        Locked(std::unique_lock<std::mutex> lock, sqlite::Connection& conn) : lock_(std::move(lock)), conn_(&conn) {}
        std::unique_lock<std::mutex> lock_;
        sqlite::Connection* conn_;
    };
    Locked lock();

    // ---- Opening and upkeep ----

    // PRAGMA wal_checkpoint(TRUNCATE): empties the write-ahead log into the file.
    StoreResult<void> checkpoint_store();

    // ---- Stored paths ----

    StoredPath to_stored_path(const std::filesystem::path& path) const;
    std::filesystem::path from_stored_path(std::string_view text, bool relative_to_base) const;

    // ---- Documents and operations ----

    // Records a finished tidy-up with its documents and kept deadlines in one
    // transaction; returns the operation id. `today` is "%Y-%m-%d".
    StoreResult<std::int64_t> record_tidy_operation(const NewOperation& operation, std::string_view today);
    StoreResult<std::optional<StoredDocument>> document_by_id(std::int64_t id,
                                                              std::optional<std::string_view> current_machine);
    // A row laid out as kDocColumns.
    StoreResult<StoredDocument> document_from_row(sqlite::Row row, std::optional<std::string_view> current_machine) const;
    // The newest operation not undone, with its live documents.
    StoreResult<std::optional<Operation>> last_operation();
    // The same operation in one statement, its live documents only counted.
    StoreResult<std::optional<OperationSummary>> last_operation_summary();
    StoreResult<void> mark_operation_undone(std::int64_t operation_id, bool whole,
                                            std::span<const std::int64_t> document_ids);
    // Up to 20 live documents with this SHA-256 (any letter case), newest first.
    StoreResult<std::vector<ArchivedCopyRow>> documents_by_sha256(std::string_view digest,
                                                                  std::optional<std::string_view> current_machine);

    // ---- Reminders and briefing ----

    StoreResult<std::int64_t> insert_reminder(std::string_view due_date, std::optional<std::string_view> due_time,
                                              std::string_view text, ReminderOrigin origin);
    StoreResult<bool> delete_reminder_row(std::int64_t id);
    StoreResult<ReminderLists> reminder_lists(std::string_view today);
    StoreResult<std::vector<DueReminder>> due_reminders(std::string_view from, std::string_view to);
    StoreResult<void> mark_reminder_told(std::int64_t id, std::uint8_t level);
    StoreResult<std::uint32_t> count_tidied_between(std::string_view from, std::string_view to);
    // The value under the key "last_brief".
    StoreResult<void> set_meta(std::string_view value);
    StoreResult<std::optional<std::string>> get_meta();

    // ---- Notes ----

    StoreResult<std::int64_t> insert_note(std::string_view text);
    StoreResult<std::vector<Note>> recent_notes(std::uint32_t limit);
    // Deletes the note so that its text leaves the file, its index and the log.
    StoreResult<bool> delete_note_row(std::int64_t id);

    // ---- Watched folder ----

    StoreResult<bool> watch_seen_unchanged(std::string_view path, std::uint64_t size, std::int64_t mtime);
    StoreResult<void> record_watch_decision(std::string_view path, std::uint64_t size, std::int64_t mtime,
                                            WatchDecision decision);
    // The folder's files when watching starts, in one transaction: new paths
    // become `baseline`; a known path changes only when its size or time did.
    StoreResult<void> record_watch_baseline(std::span<const WatchedFile> files);

    // ---- History ----

    StoreResult<std::vector<OperationHistoryRow>> recent_operations(std::uint32_t limit,
                                                                    std::string_view current_machine);
    // Deletes every operation and document; the files on disk stay.
    StoreResult<void> clear_history_rows();

    // ---- Search and spending ----

    // `query` is a full-text expression of quoted terms ("fattur"* AND "luce").
    StoreResult<ArchiveHits> search_archive(std::string_view query, std::optional<std::int32_t> year,
                                            std::optional<std::uint32_t> month,
                                            std::optional<std::string_view> current_machine);
    StoreResult<AmountSum> sum_amounts(std::optional<std::string_view> query, std::optional<std::int32_t> year,
                                       std::optional<std::uint32_t> month);
    StoreResult<std::vector<AmountTotal>> amount_totals(std::uint32_t limit);

private:
    // Runs a query laid out as kDocColumns and appends each row's document.
    template <class... Args>
    StoreResult<void> append_documents(sqlite::Connection& conn, std::string_view sql,
                                       std::optional<std::string_view> current_machine,
                                       std::vector<StoredDocument>& out, const Args&... args);

    std::optional<std::filesystem::path> portable_base_;
    std::mutex mutex_;
    sqlite::Connection conn_;
};

// The archive connection's page cache, in KiB.
inline constexpr std::int64_t kPageCacheKiB = 16 * 1024;

// Opens or creates the archive at `file`, configures the connection, refuses
// a newer schema without writing and migrates to the current version.
StoreResult<std::shared_ptr<Store>> open_store(const std::filesystem::path& file,
                                               std::optional<std::filesystem::path> portable_base = std::nullopt);

// Reads an archived category key; an unknown key logs a warning and is `altro`.
Category category_from_key(std::string_view key);

// "La data non è valida." unless `text` is exactly a "%Y-%m-%d" date.
StoreResult<void> check_due_date(std::string_view text);

}  // namespace norvik
