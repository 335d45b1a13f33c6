/*
 * Answers the page's requests about reminders, notes and amounts, and exports the reminders as a
 * calendar file. Each request is a coroutine that passes a job on the Store to call_archive and
 * turns the result into JSON or an error text. They take env by value, so it stays alive while
 * they are suspended. The export goes further: it queries the archive, picks a folder, composes
 * the text, then saves the file and shows it through the blocking pool.
 */
#include "companions/reminders/companion_commands.h"

#include "companions/loggers.h"
#include "companions/reminders/ics.h"
#include "core/demo_root.h"
#include "core/unicode_text.h"
#include "store/call_archive.h"

namespace norvik::companions {
namespace {

// Every job below is a named object moved into the call: GCC 12 destroys a
// lambda temporary with captures twice when it sits in a co_await expression.

constexpr BiText kNothingToExport{"Non ci sono scadenze da esportare.", "There are no reminders to export."};
constexpr BiText kNoDesktop{"Desktop non trovato: imposta una cartella di destinazione.",
                            "Desktop not found: set a destination folder."};
constexpr BiText kCalendarNotWritten{"Non riesco a scrivere il file del calendario.", "I can't write the calendar file."};

// The local date, so the day changes at the user's midnight and not at midnight UTC.
std::string today_text(const CompanionEnv& env) { return store_text::format_date(env.clocks.local_now().date); }

// Absent values are sent as null, so every key is present in each object. Both arms of the
// conditionals are wrapped as json because they need a common type.
nlohmann::json reminder_json(const Reminder& r) {
    return {{"id", r.id},
            {"due_date", r.due_date},
            {"due_time", r.due_time ? nlohmann::json(*r.due_time) : nlohmann::json(nullptr)},
            {"text", r.text},
            {"origin", reminder_origin_key(r.origin)},
            {"document_id", r.document_id ? nlohmann::json(*r.document_id) : nlohmann::json(nullptr)},
            {"document_name", r.document_name ? nlohmann::json(*r.document_name) : nlohmann::json(nullptr)}};
}

nlohmann::json list_json(const std::vector<Reminder>& list) {
    auto out = nlohmann::json::array();
    for (const auto& r : list) out.push_back(reminder_json(r));
    return out;
}

// Passes an error text on unchanged and calls to_json only on success, so the converters below
// need not handle failure.
template <class T, class F>
PageAnswer answer(std::expected<T, std::string> r, F to_json) {
    if (!r) return std::unexpected(std::move(r.error()));
    return to_json(*r);
}

}  // namespace

asio::awaitable<PageAnswer> list_reminders(std::shared_ptr<CompanionEnv> env) {
    // A missing archive is not an error here: the page gets the usual shape with db_available
    // false, which tells it apart from an archive with no reminders.
    if (!env->store) {
        co_return nlohmann::json{{"upcoming", nlohmann::json::array()},
                                 {"recent", nlohmann::json::array()},
                                 {"db_available", false}};
    }
    const std::string today = today_text(*env);
    auto query = [today](Store& s) { return s.reminder_lists(today); };
    auto lists = co_await call_archive(env->runtime, env->store, std::move(query));
    if (!lists) co_return std::unexpected(std::move(lists.error()));
    commands_log()->debug("scadenze lette dalla pagina: {} prossime, {} recenti", lists->upcoming.size(), lists->recent.size());
    co_return nlohmann::json{{"upcoming", list_json(lists->upcoming)},
                             {"recent", list_json(lists->recent)},
                             {"db_available", true}};
}

asio::awaitable<PageAnswer> add_reminder(std::shared_ptr<CompanionEnv> env, std::string date,
                                         std::optional<std::string> time, std::string text) {
    // The strings are moved into the job, which then owns them. The string_view is made only when
    // the job runs, so it points at the job's own copy and stays valid for the whole insert.
    auto query = [date = std::move(date), time = std::move(time), text = std::move(text)](Store& s) {
        return s.insert_reminder(date, time ? std::optional<std::string_view>(*time) : std::nullopt, text,
                                 ReminderOrigin::manual);
    };
    auto id = co_await call_archive(env->runtime, env->store, std::move(query));
    co_return answer(std::move(id), [](std::int64_t v) { return nlohmann::json(v); });
}

asio::awaitable<PageAnswer> delete_reminder(std::shared_ptr<CompanionEnv> env, std::int64_t id) {
    auto done = co_await call_archive(env->runtime, env->store, [id](Store& s) { return s.delete_reminder_row(id); });
    // The bool from the store is dropped: the page gets null whichever it was, and only a failed
    // call reaches it as an error.
    co_return answer(std::move(done), [](bool) { return nlohmann::json(nullptr); });
}

asio::awaitable<PageAnswer> list_notes(std::shared_ptr<CompanionEnv> env, std::uint32_t limit) {
    // Without an archive the page gets a plain empty list, with no flag beside it.
    if (!env->store) co_return nlohmann::json::array();
    auto notes = co_await call_archive(env->runtime, env->store, [limit](Store& s) { return s.recent_notes(limit); });
    co_return answer(std::move(notes), [](const std::vector<Note>& list) {
        auto out = nlohmann::json::array();
        // The inner braces are pairs with a string key, which nlohmann::json reads as an object,
        // so each note becomes one object in the array.
        for (const auto& n : list) out.push_back({{"id", n.id}, {"text", n.text}, {"created_at", n.created_at}});
        return out;
    });
}

asio::awaitable<PageAnswer> add_note(std::shared_ptr<CompanionEnv> env, std::string text) {
    auto query = [text = std::move(text)](Store& s) { return s.insert_note(text); };
    auto id = co_await call_archive(env->runtime, env->store, std::move(query));
    co_return answer(std::move(id), [](std::int64_t v) { return nlohmann::json(v); });
}

asio::awaitable<PageAnswer> delete_note(std::shared_ptr<CompanionEnv> env, std::int64_t id) {
    auto done = co_await call_archive(env->runtime, env->store, [id](Store& s) { return s.delete_note_row(id); });
    co_return answer(std::move(done), [](bool) { return nlohmann::json(nullptr); });
}

asio::awaitable<PageAnswer> list_amounts(std::shared_ptr<CompanionEnv> env, std::uint32_t limit) {
    if (!env->store) co_return nlohmann::json::array();
    auto rows = co_await call_archive(env->runtime, env->store, [limit](Store& s) { return s.amount_totals(limit); });
    co_return answer(std::move(rows), [](const std::vector<AmountTotal>& list) {
        auto out = nlohmann::json::array();
        for (const auto& a : list) {
            // The total goes out under total_cents just as the store gave it; turning it into a
            // currency amount is left to the receiver.
            out.push_back({{"year", a.year}, {"sender", a.sender}, {"total_cents", a.total_cents}, {"count", a.count}});
        }
        return out;
    });
}

// The demo folder wins over the portable one, and that over the Desktop. The first two are
// returned as they are; only the Desktop is checked, and it must be an absolute path to an
// existing directory.
std::expected<std::filesystem::path, std::string> calendar_folder(const CompanionEnv& env) {
    if (auto demo = demo_documents_root()) return *demo;
    if (env.portable_root) return *env.portable_root;
    const auto desktop = env.known_folder(platform::KnownFolder::desktop);
    // With an error_code, is_directory returns false on a path it cannot examine instead of
    // throwing, so that case ends in the same message as a missing Desktop.
    std::error_code ec;
    if (!desktop || !desktop->is_absolute() || !std::filesystem::is_directory(*desktop, ec)) {
        return std::unexpected(std::string(kNoDesktop.pick()));
    }
    return *desktop;
}

asio::awaitable<PageAnswer> export_reminders_ics(std::shared_ptr<CompanionEnv> env) {
    const std::string today = today_text(*env);
    // Dates are passed as text, and this is the last day a four-digit year can express, so the
    // range has no practical end. Reminders due before today are left out.
    auto query = [today](Store& s) { return s.due_reminders(today, "9999-12-31"); };
    auto rows = co_await call_archive(env->runtime, env->store, std::move(query));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // Checked before a folder is chosen, so an empty list neither writes a file nor complains
    // about the Desktop.
    if (rows->empty()) co_return std::unexpected(std::string(kNothingToExport.pick()));
    auto folder = calendar_folder(*env);
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    // Read once and used for both the text and the save, so a language change while the coroutine
    // is suspended cannot mix the two.
    const Language lang = current_language();
    std::string text = write_ics(*rows, env->clocks.utc_now(), lang);

    // The job owns its folder and text because it runs on the blocking pool while this coroutine
    // is suspended.
    auto save = [folder = *folder, text = std::move(text),
                 lang]() -> std::expected<std::filesystem::path, std::string> {
        // Exceptions become error texts here, so a throw and an ordinary failure of save_ics_file
        // meet in the one check after the await.
        try {
            auto r = save_ics_file(folder, text, lang);
            if (!r) return std::unexpected(r.error().message);
            return *r;
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected(std::string("errore sconosciuto"));
        }
    };
    auto saved = co_await env->runtime.run_blocking(std::move(save));
    if (!saved) {
        // The detailed cause goes to the log only; the page gets a fixed sentence in the user's
        // language.
        commands_log()->warn("esportazione delle scadenze: {}", saved.error());
        co_return std::unexpected(std::string(kCalendarNotWritten.pick()));
    }
    // The hook may be unset, and then this step is skipped. The file is already saved by now, so a
    // failure to show it is logged and the request still succeeds.
    if (env->tidy.reveal_in_file_manager) {
        auto reveal = env->tidy.reveal_in_file_manager;
        auto show = [reveal, file = *saved] { return reveal(file); };
        auto shown = co_await env->runtime.run_blocking(std::move(show));
        if (!shown) commands_log()->warn("cartella del file .ics: {}", shown.error());
    }
    co_return nlohmann::json(utf8_lossy(saved->native()));
}

}  // namespace norvik::companions
