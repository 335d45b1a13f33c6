#pragma once
// What the pet says about reminders: the morning briefing's text, which
// reminder a one-minute check tells, and the line that tells it. Pure
// functions of the archive's rows and the clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/language.h"
#include "store/records.h"

namespace norvik::companions {

// The `told` column: only ever raised.
enum class ToldLevel : std::uint8_t { none = 0, eve = 1, day = 2, late = 3 };
std::string_view told_level_name(ToldLevel level);  // "Eve", "Day", "Late"

using TimeOfDay = store_text::TimeOfDay;

// One briefing section: at most three reminders not yet told at `level`
// (no time first, then by time, then id) and how many more there are.
struct BriefItems {
    std::vector<DueReminder> shown;
    std::size_t more = 0;
};
BriefItems select_brief_items(const std::vector<DueReminder>& reminders, ToldLevel level);

// "Buongiorno. Oggi: … Domani: … La settimana scorsa …", or none.
std::optional<std::string> morning_brief_text(const std::vector<DueReminder>& today,
                                              const std::vector<DueReminder>& tomorrow,
                                              std::optional<std::uint32_t> weekly_count);

// What to store once a briefing was said: today's shown reminders without a
// time at Day, then tomorrow's shown ones at Eve.
std::vector<std::pair<std::int64_t, ToldLevel>> brief_told_marks(const std::vector<DueReminder>& today,
                                                                 const std::vector<DueReminder>& tomorrow);

// The bubble time of a briefing of `chars` characters.
std::uint64_t brief_ttl_ms(std::size_t chars);

// The briefing gate, given what the run saw.
struct BriefGate {
    bool free = false;
    TimeOfDay now;
    TimeOfDay from_time;
    std::uint64_t idle = 0;
    std::uint64_t previous_idle = 0;
    bool first_pending = true;
    bool due = true;
};
bool brief_gate_open(const BriefGate& g);

// `reminders.from_time`, 08:30 when it does not read as "%H:%M".
TimeOfDay from_time_or_default(std::string_view text);

// The one reminder a check tells, among the rows from today − 30 days to
// tomorrow; its position in `rows` and the level it is told at.
struct AlertChoice {
    std::size_t index = 0;
    ToldLevel level = ToldLevel::none;
};
std::optional<AlertChoice> choose_alert(const std::vector<DueReminder>& rows, std::chrono::year_month_day today,
                                        TimeOfDay now);

// "Domani scade: … (folder)", at most 160 characters.
std::string reminder_notice_line(const DueReminder& r, ToldLevel level);

// "05/03" in Italian, "5 Mar" in English (a fixed month table, no locale).
std::string short_day_month(std::chrono::year_month_day date, Language lang);

}  // namespace norvik::companions
