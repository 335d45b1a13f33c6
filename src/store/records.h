#pragma once
// The records the archive takes and gives back.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/category.h"
#include "store/text_rules.h"

namespace norvik {

// ---- Documents and operations ----

enum class OperationKind { copy, move };
std::string_view operation_kind_key(OperationKind kind);  // "copy" / "move"
// "move" is a move; any other stored text reads as a copy.
OperationKind operation_kind_from_key(std::string_view key);

// A deadline the user kept for a document; it becomes a reminder.
struct KeptDeadline {
    std::string due_date;  // "%Y-%m-%d"
    std::string description;
};

struct NewDocument {
    std::filesystem::path source_path;
    std::string dest_name;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::int64_t size = 0;
    Category category = Category::altro;
    std::optional<std::string> doc_date;
    std::optional<std::string> doc_type;
    std::optional<std::string> sender;
    std::string summary;
    std::string keywords;
    bool ocr = false;
    std::optional<std::int64_t> amount_cents;
    std::vector<KeptDeadline> deadlines;
};

struct NewOperation {
    OperationKind kind = OperationKind::copy;
    Category category = Category::altro;
    std::filesystem::path dest_dir;
    std::uint32_t created_dir = 0;  // folder levels the tidy-up had to create
    std::string machine;
    std::vector<NewDocument> documents;
};

struct StoredDocument {
    std::int64_t id = 0;
    std::int64_t operation_id = 0;
    std::filesystem::path source_path;
    std::string dest_name;
    std::filesystem::path path;  // where the tidied file should be now
    std::string sha256;
    std::uint64_t size = 0;
    Category category = Category::altro;
    std::optional<std::string> doc_date;
    std::optional<std::string> doc_type;
    std::optional<std::string> sender;
    std::string summary;
    std::optional<std::int64_t> amount_cents;
    bool other_machine = false;
};

struct Operation {
    std::int64_t id = 0;
    std::string created_at;
    OperationKind kind = OperationKind::copy;
    Category category = Category::altro;
    std::filesystem::path dest_dir;
    bool on_stick = false;
    std::uint32_t created_dir = 0;
    std::string machine;
    std::vector<StoredDocument> documents;
};

// The newest operation not undone as a menu names it: no documents are
// read, only counted.
struct OperationSummary {
    std::int64_t id = 0;
    std::string created_at;
    std::filesystem::path dest_dir;
    std::uint32_t live_documents = 0;  // not removed by a partial undo
};

// One live document with the given digest, for the tidy-up's duplicate check.
struct ArchivedCopyRow {
    StoredDocument document;
    std::string organized_at;     // the operation's created_at as stored
    std::string stored_dest_dir;  // the operation's dest_dir as stored
};

// ---- History ----

struct OperationHistoryRow {
    std::int64_t id = 0;
    std::string created_at;
    OperationKind kind = OperationKind::copy;
    Category category = Category::altro;
    std::filesystem::path dest_dir;
    std::uint32_t files = 0;
    bool undone = false;
    bool other_machine = false;
};

// ---- Reminders ----

enum class ReminderOrigin { document, chat, manual };
std::string_view reminder_origin_key(ReminderOrigin origin);

struct Reminder {
    std::int64_t id = 0;
    std::string due_date;
    std::optional<std::string> due_time;
    std::string text;
    ReminderOrigin origin = ReminderOrigin::manual;
    std::optional<std::int64_t> document_id;
    std::optional<std::string> document_name;
    bool operator==(const Reminder&) const = default;
};

struct ReminderLists {
    std::vector<Reminder> upcoming;
    std::vector<Reminder> recent;
};

struct DueReminder {
    std::int64_t id = 0;
    std::chrono::year_month_day due_date;
    std::optional<store_text::TimeOfDay> due_time;
    std::string text;
    std::uint8_t told = 0;  // 0..3
    std::optional<std::int64_t> document_id;
    std::optional<std::string> folder;  // short label of the document's folder
};

// ---- Notes ----

struct Note {
    std::int64_t id = 0;
    std::string text;
    std::string created_at;
    bool operator==(const Note&) const = default;
};

// ---- Watched folder ----

enum class WatchDecision { baseline, asked, accepted, declined };
std::string_view watch_decision_key(WatchDecision decision);

struct WatchedFile {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // whole seconds since 1970-01-01 UTC
};

// ---- Search and spending ----

struct ArchiveHits {
    std::vector<StoredDocument> documents;  // at most 5
    std::vector<Note> notes;                // at most 3
};

struct AmountSum {
    std::int64_t total_cents = 0;
    std::int64_t count = 0;
    std::vector<std::int64_t> document_ids;  // newest document date first
};

struct AmountTotal {
    std::string year;  // first four characters of the document date, empty when none
    std::string sender;
    std::int64_t total_cents = 0;
    std::uint32_t count = 0;
    bool operator==(const AmountTotal&) const = default;
};

}  // namespace norvik
