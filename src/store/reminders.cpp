// Reminders, the briefing's queries and the one meta value.
#include <algorithm>
#include <limits>

#include "core/log.h"
#include "store/query_helpers.h"
#include "store/store.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

// Measured by char_count on the text left after cleaning and trimming. The message in
// insert_reminder spells out 300 by hand, so the two have to change together.
constexpr std::size_t kReminderChars = 300;
// The one key that set_meta writes and get_meta reads. Under another name, a value already in the
// file would no longer be found.
constexpr std::string_view kMetaKey = "last_brief";

// A macro, so that the compiler can join it to the string literal after it. It stops inside the
// WHERE clause, and each use goes on with " AND ...". The removed_at test sits in the ON clause on
// purpose: a reminder whose document was removed still comes back, with a null document id and
// name. In the WHERE clause the same test could not tell that reminder from one that had no
// document. The column order is the one read_reminders counts on.
#define NORVIK_REMINDER_QUERY                                                                                     \
    "SELECT r.id, r.due_date, r.due_time, r.text, r.origin, d.id, d.dest_name FROM reminders r "                 \
    "LEFT JOIN documents d ON d.id = r.document_id AND d.removed_at IS NULL WHERE r.deleted_at IS NULL"

// The table's CHECK admits three keys, so the fallback stands for 'manual'. A fourth origin needs
// a line here and a changed CHECK, or it would be read back as manual.
ReminderOrigin origin_from_key(std::string_view key) {
    if (key == "document") return ReminderOrigin::document;
    if (key == "chat") return ReminderOrigin::chat;
    return ReminderOrigin::manual;
}

// Runs a query built on NORVIK_REMINDER_QUERY and collects its rows. The caller already holds the
// lock, since the connection comes from it. An empty `second` means that the SQL has no ?2.
StoreResult<std::vector<Reminder>> read_reminders(sqlite::Connection& conn, std::string_view sql,
                                                  const std::string& first, const std::string& second) {
    std::vector<Reminder> list;
    auto on_row = [&](sqlite::Row row) -> StoreResult<void> {
        Reminder r;
        r.id = row.i64(0);
        r.due_date = row.text(1);
        r.due_time = row.opt_text(2);
        r.text = row.text(3);
        r.origin = origin_from_key(row.text(4));
        r.document_id = row.opt_i64(5);
        r.document_name = row.opt_text(6);
        // Comes after the last column read and before the push, so a row that could not be read
        // properly is not kept.
        if (auto ok = row.check(); !ok) return ok;
        list.push_back(std::move(r));
        return {};
    };
    // The number of bound values has to fit the placeholders in the SQL: the upcoming list has ?1
    // alone, the recent list has ?1 and ?2.
    auto walked = second.empty() ? sqlite::query_rows(conn, sql, on_row, first)
                                 : sqlite::query_rows(conn, sql, on_row, first, second);
    if (!walked) return std::unexpected(walked.error());
    return list;
}

}  // namespace

// Checks and cleans everything before it takes the lock, so refused input doesn't touch the
// database. Returns the id of the new row.
StoreResult<std::int64_t> Store::insert_reminder(std::string_view due_date, std::optional<std::string_view> due_time,
                                                 std::string_view text, ReminderOrigin origin) {
    if (auto ok = check_due_date(due_date); !ok) return std::unexpected(ok.error());
    std::optional<std::string_view> time;
    // A blank time counts as no time and is stored as NULL; only a time that is there and doesn't
    // parse is refused. What is stored is the trimmed text, not the parsed value.
    if (due_time) {
        const auto t = store_text::trim(*due_time);
        if (!t.empty()) {
            if (!store_text::parse_time(t)) {
                return std::unexpected(StoreError::message(BiText{"L'ora non è valida.", "The time isn't valid."}));
            }
            time = t;
        }
    }
    // The order matters: control characters go first, then the blanks at the ends, and the count
    // comes last. The limit so applies to exactly the text that is stored, and a text of nothing
    // but blanks counts 0 and is refused.
    const std::string kept = store_text::without_controls(text);
    const auto body = store_text::trim(kept);
    const auto chars = store_text::char_count(body);
    if (chars < 1 || chars > kReminderChars) {
        return std::unexpected(StoreError::message(BiText{"Il testo deve avere da 1 a 300 caratteri.",
                                                          "The text must be 1 to 300 characters long."}));
    }
    // Reminders from documents are written only by record_tidy_operation.
    const auto key = origin == ReminderOrigin::manual ? "manual" : "chat";
    // Held until the return, so that no other insert through this store can come between the
    // INSERT and the reading of its row id.
    auto db = lock();
    auto r = sqlite::execute(db.connection(),
                             "INSERT INTO reminders(due_date, due_time, text, origin) VALUES (?1, ?2, ?3, ?4)",
                             due_date, time, body, key);
    if (!r) return std::unexpected(r.error());
    return db->last_insert_rowid();
}

// Only marks the row as deleted. The condition on deleted_at keeps the time of the first deletion,
// and makes a second call, like an unknown id, return false. The row stays in the unique index
// reminders_doc, which doesn't look at deleted_at.
StoreResult<bool> Store::delete_reminder_row(std::int64_t id) {
    auto db = lock();
    auto changed = sqlite::execute(db.connection(),
                                   "UPDATE reminders SET deleted_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                                   "WHERE id = ?1 AND deleted_at IS NULL",
                                   id);
    if (!changed) return std::unexpected(changed.error());
    return *changed > 0;
}

// Splits the reminders at `today`: that day and later in `upcoming`, nearest first, the 30 days
// before it in `recent`, latest first. Dates are compared as text, which works because year, month
// and day stand in that order at fixed width.
StoreResult<ReminderLists> Store::reminder_lists(std::string_view today) {
    const auto date = store_text::parse_date(today);
    if (!date) {
        return std::unexpected(StoreError::message(BiText{"Data di oggi non valida.", "Today's date isn't valid."}));
    }
    // For 2025-03-31 the recent list starts at 2025-03-01, that day included. If the subtraction
    // gives no date, start equals today; no date is both before today and not before it, so the
    // recent list is empty.
    const auto start_date = store_text::add_days(*date, -30);
    const std::string today_text(today);
    const std::string start = start_date ? store_text::format_date(*start_date) : today_text;

    ReminderLists lists;
    // One lock covers both queries, so a change made through this store can't fall between the two
    // lists.
    auto db = lock();
    // coalesce gives a reminder without a time the empty string, which puts it ahead of the timed
    // ones of its day. The recent list turns the whole order round, so there it comes last.
    auto upcoming = read_reminders(db.connection(),
                                   NORVIK_REMINDER_QUERY
                                   " AND r.due_date >= ?1 ORDER BY r.due_date, coalesce(r.due_time, ''), r.id",
                                   today_text, {});
    if (!upcoming) return std::unexpected(upcoming.error());
    auto recent = read_reminders(db.connection(),
                                 NORVIK_REMINDER_QUERY
                                 " AND r.due_date < ?1 AND r.due_date >= ?2 "
                                 "ORDER BY r.due_date DESC, coalesce(r.due_time, '') DESC, r.id DESC",
                                 today_text, start);
    if (!recent) return std::unexpected(recent.error());
    lists.upcoming = std::move(*upcoming);
    lists.recent = std::move(*recent);
    return lists;
}

// Both ends of the range count. The folder is reached through the live document and its operation;
// both joins are LEFT, so reminders without a document come back too.
StoreResult<std::vector<DueReminder>> Store::due_reminders(std::string_view from, std::string_view to) {
    if (auto ok = check_due_date(from); !ok) return std::unexpected(ok.error());
    if (auto ok = check_due_date(to); !ok) return std::unexpected(ok.error());
    std::vector<DueReminder> due;
    auto db = lock();
    auto walked = sqlite::query_rows(
        db.connection(),
        "SELECT r.id, r.due_date, r.due_time, r.text, r.told, d.id, o.dest_dir FROM reminders r "
        "LEFT JOIN documents d ON d.id = r.document_id AND d.removed_at IS NULL "
        "LEFT JOIN operations o ON o.id = d.operation_id "
        "WHERE r.deleted_at IS NULL AND r.due_date BETWEEN ?1 AND ?2 "
        "ORDER BY r.due_date, coalesce(r.due_time, ''), r.id",
        [&](sqlite::Row row) -> StoreResult<void> {
            DueReminder r;
            r.id = row.i64(0);
            const auto date_text = row.text(1);
            const auto time_text = row.opt_text(2);
            r.text = row.text(3);
            const auto told = row.i64(4);
            r.document_id = row.opt_i64(5);
            const auto dest_dir = row.opt_text(6);
            if (auto ok = row.check(); !ok) return ok;
            const auto date = store_text::parse_date(date_text);
            // One unreadable date costs only its own row: it is logged and skipped, and the empty
            // success lets the walk go on to the other reminders.
            if (!date) {
                log::get("norvik_lib::store")->warn("scadenza {} con data non valida: {}", r.id, date_text);
                return {};
            }
            r.due_date = *date;
            if (time_text) r.due_time = store_text::parse_time(*time_text);
            // Clamped before the narrowing cast: a stored 256 gives 3, where the cast alone would
            // give 0 and make the reminder look untold.
            r.told = static_cast<std::uint8_t>(std::clamp<std::int64_t>(told, 0, 3));
            if (r.document_id && dest_dir) r.folder = short_folder_label(*dest_dir);
            due.push_back(std::move(r));
            return {};
        },
        from, to);
    if (!walked) return std::unexpected(walked.error());
    return due;
}

// max() lets the level only rise: with 2 stored, a call with 1 leaves 2. An id that matches no row
// is a success as well.
StoreResult<void> Store::mark_reminder_told(std::int64_t id, std::uint8_t level) {
    auto db = lock();
    auto r = sqlite::execute(db.connection(), "UPDATE reminders SET told = max(told, ?2) WHERE id = ?1", id,
                             std::int64_t{level});
    if (!r) return std::unexpected(r.error());
    return {};
}

// Counts documents, not operations, and leaves out undone operations and removed documents. substr
// cuts the time off created_at: "2025-03-31 18:20:00" as a whole sorts after "2025-03-31", so
// without the cut the last day of the range would be lost.
StoreResult<std::uint32_t> Store::count_tidied_between(std::string_view from, std::string_view to) {
    if (auto ok = check_due_date(from); !ok) return std::unexpected(ok.error());
    if (auto ok = check_due_date(to); !ok) return std::unexpected(ok.error());
    auto db = lock();
    auto count = sqlite::query_i64(db.connection(),
                                   "SELECT count(*) FROM documents d JOIN operations o ON o.id = d.operation_id "
                                   "WHERE o.undone_at IS NULL AND d.removed_at IS NULL "
                                   "AND substr(o.created_at, 1, 10) BETWEEN ?1 AND ?2",
                                   from, to);
    if (!count) return std::unexpected(count.error());
    const auto n = std::clamp<std::int64_t>(count->value_or(0), 0, std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(n);
}

// Inserts the row the first time and overwrites its value afterwards, so a single row is kept for
// the key.
StoreResult<void> Store::set_meta(std::string_view value) {
    auto db = lock();
    auto r = sqlite::execute(db.connection(),
                             "INSERT INTO meta(key, value) VALUES (?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                             kMetaKey, value);
    if (!r) return std::unexpected(r.error());
    return {};
}

// Gives nullopt when no value was ever set, which differs from a stored empty string. The key is
// the primary key, so the callback runs at most once.
StoreResult<std::optional<std::string>> Store::get_meta() {
    std::optional<std::string> value;
    auto db = lock();
    auto walked = sqlite::query_rows(
        db.connection(), "SELECT value FROM meta WHERE key = ?1",
        [&](sqlite::Row row) -> StoreResult<void> {
            value = row.text(0);
            return row.check();
        },
        kMetaKey);
    if (!walked) return std::unexpected(walked.error());
    return value;
}

#undef NORVIK_REMINDER_QUERY

}  // namespace norvik
