/*
 * Decides on each run whether the pet gives the morning briefing, repeats a notice nobody
 * confirmed, tells one new reminder or stays silent; the first that applies ends the run.
 * check_reminders_and_brief reads settings, clock and idle time, then hands its choice to
 * give_briefing or tell_reminder. A reminder with a document goes on to show_reminder_notice, a
 * coroutine that waits for the answer. Unconfirmed notices wait in reminder_repeats under
 * repeats_mutex, while the idle time and the first-briefing flag sit under brief_mutex; the two
 * locks are not held together here.
 */
#include "companions/notices/reminder_check.h"

#include <algorithm>

#include "companions/ask/ask_question.h"
#include "companions/loggers.h"
#include "companions/notices/notices.h"
#include "core/unicode_text.h"

namespace norvik::companions {
namespace {

using namespace std::chrono_literals;
using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Measured on the steady clock, so a change of the system time neither hastens nor delays a
// repeat.
constexpr auto kRepeatAfter = 600s;

std::string date_text(year_month_day d) { return store_text::format_date(d); }

// Goes through sys_days so that month and year ends roll over: 2024-12-31 plus 1 gives 2025-01-01.
// A negative n goes back.
year_month_day add(year_month_day d, int n) { return year_month_day{sys_days{d} + days{n}}; }

// The ten minutes run from this call; for a notice in the question window that is when the window
// ends, not when it opens.
void remember_for_repeat(CompanionEnv& env, std::int64_t reminder_id, bool remember) {
    if (!remember) return;
    Notices& n = notices_state(env);
    std::lock_guard lock(n.repeats_mutex);
    n.reminder_repeats.emplace_back(reminder_id, env.clocks.steady_now());
}

void give_briefing(CompanionEnv& env, Store& store, year_month_day today, year_month_day tomorrow) {
    auto rows = store.due_reminders(date_text(today), date_text(tomorrow));
    // Returning before set_meta leaves today's briefing due, so a later run tries again.
    if (!rows) {
        notices_log()->warn("briefing: {}: riprovo al prossimo giro", rows.error().display());
        return;
    }
    std::vector<DueReminder> for_today, for_tomorrow;
    for (auto& r : *rows) (r.due_date == today ? for_today : for_tomorrow).push_back(std::move(r));
    std::optional<std::uint32_t> weekly;
    if (std::chrono::weekday{sys_days{today}} == std::chrono::Monday) {
        // On Monday 2024-03-11 this counts from 2024-03-04 to 2024-03-10, the whole week before. A
        // failed count leaves weekly empty and the briefing goes on without it.
        if (auto c = store.count_tidied_between(date_text(add(today, -7)), date_text(add(today, -1)))) weekly = *c;
    }
    const auto text = morning_brief_text(for_today, for_tomorrow, weekly);
    if (!text) {
        notices_log()->info("briefing: niente da dire");
    } else {
        for (const auto& [id, level] : brief_told_marks(for_today, for_tomorrow)) {
            if (auto r = store.mark_reminder_told(id, static_cast<std::uint8_t>(level)); !r) {
                notices_log()->warn("briefing, scadenza {}: {}", id, r.error().display());
            }
        }
        // Characters, not bytes: "perché" counts 6 though it takes 7 bytes in UTF-8, and the
        // bubble's time on screen follows from this number.
        const std::size_t chars = utf8_length(*text);
        notices_log()->info("briefing detto ({} caratteri)", chars);
        env.pet.play_for(pet::PetAnim::talk, 2500);
        env.pet.notify(*text, pet::BubbleMood::info, brief_ttl_ms(chars));
    }
    {
        Notices& n = notices_state(env);
        std::lock_guard lock(n.brief_mutex);
        n.first_brief_pending = false;
    }
    // Reached also when there was nothing to say: the day then counts as done, and the gate is no
    // longer due until the date changes.
    if (auto r = store.set_meta(date_text(today)); !r) notices_log()->warn("briefing: {}", r.error().display());
}

}  // namespace

bool reminders_check_wanted(CompanionEnv& env) {
    if (!env.store) return false;
    if (env.pet.free_for_notice()) return true;
    const std::uint64_t idle = env.user_idle_secs();
    Notices& notices = notices_state(env);
    std::lock_guard lock(notices.brief_mutex);
    // The next run swaps this for its own reading: 14400 noted while the user was away and 5 now
    // give the gate previous_idle 14400 and idle 5, which shows the return.
    notices.last_idle_secs = idle;
    return false;
}

void check_reminders_and_brief(const std::shared_ptr<CompanionEnv>& shared) {
    CompanionEnv& env = *shared;
    const std::shared_ptr<Store> store = env.store;
    if (!store) return;
    const RemindersConfig settings = env.current_settings().reminders;
    const TimeOfDay from = from_time_or_default(settings.from_time);
    const LocalMoment moment = env.clocks.local_now();
    const year_month_day today = moment.date;
    const year_month_day tomorrow = add(today, 1);
    const TimeOfDay now{moment.hour, moment.minute};
    const std::uint64_t idle = env.user_idle_secs();
    const bool free = env.pet.free_for_notice();

    Notices& notices = notices_state(env);
    std::uint64_t previous_idle = 0;
    bool first_pending = true;
    {
        std::lock_guard lock(notices.brief_mutex);
        // Read and replaced under one lock, so a value noted by reminders_check_wanted cannot slip
        // in between. It happens even with the briefing turned off.
        previous_idle = std::exchange(notices.last_idle_secs, idle);
        first_pending = notices.first_brief_pending;
    }

    if (settings.morning_brief) {
        BriefGate gate{free, now, from, idle, previous_idle, first_pending, true};
        // A value that cannot be read or parsed counts as due.
        if (auto last = store->get_meta(); last && *last) {
            const auto date = store_text::parse_date(**last);
            gate.due = !date || *date != today;
        }
        if (brief_gate_open(gate)) {
            give_briefing(env, *store, today, tomorrow);
            return;
        }
    }

    // On 2024-03-31 the range is 2024-03-01 to 2024-04-01: overdue reminders stay candidates for
    // 30 days, and tomorrow's can be told ahead.
    auto rows = store->due_reminders(date_text(add(today, -30)), date_text(tomorrow));
    if (!rows) {
        notices_log()->warn("scadenze: {}", rows.error().display());
        return;
    }
    auto due_today = [&](std::int64_t id) {
        return std::find_if(rows->begin(), rows->end(),
                            [&](const DueReminder& r) { return r.id == id && r.due_date == today; });
    };
    std::optional<std::int64_t> repeat;
    {
        std::lock_guard lock(notices.repeats_mutex);
        auto& list = notices.reminder_repeats;
        // Pruned on every run that gets here, even when nothing can be told, so a reminder that is
        // gone or no longer due today is not repeated.
        std::erase_if(list, [&](const auto& e) { return due_today(e.first) == rows->end(); });
        if (idle < 120 && free) {
            const auto now_steady = env.clocks.steady_now();
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const auto& e) { return now_steady - e.second >= kRepeatAfter; });
            if (it != list.end()) {
                // The id is copied out because erase invalidates the iterator. One entry is taken
                // per run; other ripe ones wait for the next.
                repeat = it->first;
                list.erase(it);
            }
        }
    }
    if (repeat) {
        if (const auto row = due_today(*repeat); row != rows->end()) {
            notices_log()->info("scadenza {} ripetuta: non confermata", *repeat);
            // Passing false keeps the repeat out of the queue, so one telling leads to at most one
            // repeat.
            tell_reminder(shared, *row, ToldLevel::day, false);
            return;
        }
    }
    // Minutes matter only within the same hour: with a start of 08:30, 08:29 is too early, 08:30
    // is not, and 09:05 passes on the hour alone.
    const bool after_from = now.hour != from.hour ? now.hour > from.hour : now.minute >= from.minute;
    if (!free || !after_from || idle > 119) return;
    const auto choice = choose_alert(*rows, today, now);
    if (!choice) return;
    const DueReminder& row = (*rows)[choice->index];
    // Marked before it is told: if the mark cannot be written the notice is held back, as it could
    // otherwise be chosen again on the next run.
    if (auto r = store->mark_reminder_told(row.id, static_cast<std::uint8_t>(choice->level)); !r) {
        notices_log()->warn("scadenza {}: {}", row.id, r.error().display());
        return;
    }
    tell_reminder(shared, row, choice->level, choice->level == ToldLevel::day);
}

void tell_reminder(const std::shared_ptr<CompanionEnv>& env, const DueReminder& reminder, ToldLevel level,
                   bool remember) {
    const std::string line = reminder_notice_line(reminder, level);
    notices_log()->info("scadenza {} ({})", reminder.id, told_level_name(level));
    env->pet.sound(pet::PetSound::reminder);
    env->pet.play_for(pet::PetAnim::talk, 2500);
    if (reminder.document_id) {
        // The line is passed as a copy because the reminder belongs to the caller's rows, which
        // may be gone before the user answers. Remembering is left to the coroutine, which alone
        // knows the outcome.
        env->runtime.spawn(show_reminder_notice(env, line, *reminder.document_id, reminder.id, remember));
        return;
    }
    env->pet.notify(line, pet::BubbleMood::info, 12000);
    remember_for_repeat(*env, reminder.id, remember);
}

asio::awaitable<void> show_reminder_notice(std::shared_ptr<CompanionEnv> env, std::string line,
                                           std::int64_t document_id, std::int64_t reminder_id, bool remember) {
    const std::vector<AskAction> actions{{"open", std::string(pick("Apri documento", "Open document"))},
                                         {"no", "Ok"}};
    const AskOutcome answer = co_await ask_question(env->states, line, actions);
    // A failed question falls back to the plain bubble, which cannot be confirmed, so it is queued
    // like an unanswered one. No choice at all is queued too; either button counts as confirmation
    // and is not.
    if (!answer) {
        notices_log()->warn("scadenza {}: {}", reminder_id, answer.error());
        env->pet.notify(line, pet::BubbleMood::info, 12000);
        remember_for_repeat(*env, reminder_id, remember);
        co_return;
    }
    if (!*answer) {
        remember_for_repeat(*env, reminder_id, remember);
        co_return;
    }
    if (**answer != "open" || !env->tidy.open_archived_document) co_return;
    // A returned text is a message for the user; an empty result needs nothing said.
    if (auto message = co_await env->tidy.open_archived_document(document_id)) {
        env->pet.sound(pet::PetSound::error);
        env->pet.say(*message, pet::BubbleMood::error, 6000);
    }
}

}  // namespace norvik::companions
