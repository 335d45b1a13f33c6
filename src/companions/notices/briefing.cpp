/*
 * Chooses which reminders to tell and words them in the current language. The briefing's text and
 * its marks run the same selection over the same rows, so both must be given identical lists for
 * the marks to match what was said. The one-minute check goes another way: choose_alert picks one
 * row and a level, and reminder_notice_line words it. Both paths compare the row's `told` number
 * with the level, which is why the order of the levels matters.
 */
#include "companions/notices/briefing.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::companions {
namespace {

constexpr std::size_t kBriefShown = 3;
constexpr std::size_t kBriefTextChars = 50;  // 51 or more are cut to 49 and "…"
// With the ": " after the headline this makes the 160 characters of a full line.
constexpr std::size_t kLineBudget = 158;
// Below this sum the reminder's text keeps at least 158 - 138 = 20 characters.
constexpr std::size_t kSuffixDropAt = 139;
constexpr TimeOfDay kBriefEarliest{7, 0};

bool before(const TimeOfDay& a, const TimeOfDay& b) {
    return a.hour != b.hour ? a.hour < b.hour : a.minute < b.minute;
}

std::string hh_mm(const TimeOfDay& t) { return fmt::format("{:02}:{:02}", t.hour, t.minute); }

// Reminders without a time first, then by time, then by id.
bool by_time_then_id(const DueReminder& a, const DueReminder& b) {
    // Exactly one of the two has a time here, and the one without it goes first.
    if (a.due_time.has_value() != b.due_time.has_value()) return !a.due_time.has_value();
    if (a.due_time && *a.due_time != *b.due_time) return before(*a.due_time, *b.due_time);
    return a.id < b.id;
}

// The ellipsis comes on top of `keep`, so callers pass one less than their limit.
std::string cut(std::string_view text, std::size_t keep) {
    std::string out(utf8_prefix(text, keep));
    out += "…";
    return out;
}

std::string brief_item(const DueReminder& r) {
    const auto text = trim_unicode(r.text);
    std::string item = utf8_length(text) > kBriefTextChars ? cut(text, kBriefTextChars - 1) : std::string(text);
    // The time is added after the cut and doesn't count towards the 50 characters.
    if (r.due_time) item = fill(pick("{} alle {}", "{} at {}"), {item, hh_mm(*r.due_time)});
    return item;
}

// Gives "A", "A and B" or "A, B and C", and with two left over "A, B, C and 2 more". `shown` must
// not be empty, since the last part is read without a check; morning_brief_text skips empty
// sections first.
std::string list_text(const BriefItems& items) {
    std::vector<std::string> parts;
    for (const auto& r : items.shown) parts.push_back(brief_item(r));
    auto join = [](const std::vector<std::string>& v, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ", ";
            out += v[i];
        }
        return out;
    };
    if (items.more == 0) {
        if (parts.size() == 1) return parts.front();
        return fmt::format("{} {} {}", join(parts, parts.size() - 1), pick("e", "and"), parts.back());
    }
    if (items.more == 1) return fill(pick("{} e un'altra", "{} and 1 more"), {join(parts, parts.size())});
    return fill(pick("{} e altre {}", "{} and {} more"), {join(parts, parts.size()), std::to_string(items.more)});
}

}  // namespace

std::string_view told_level_name(ToldLevel level) {
    switch (level) {
    case ToldLevel::eve: return "Eve";
    case ToldLevel::day: return "Day";
    case ToldLevel::late: return "Late";
    case ToldLevel::none: break;
    }
    return "None";
}

BriefItems select_brief_items(const std::vector<DueReminder>& reminders, ToldLevel level) {
    std::vector<DueReminder> kept;
    for (const auto& r : reminders) {
        // A reminder told at eve (1) passes again for day (2), but not a second time for eve.
        if (r.told < static_cast<std::uint8_t>(level)) kept.push_back(r);
    }
    // Sorting comes before the cut to three, so the first ones in order are shown and the rest
    // only counted.
    std::stable_sort(kept.begin(), kept.end(), by_time_then_id);
    BriefItems out;
    const std::size_t n = std::min(kept.size(), kBriefShown);
    out.shown.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
    out.more = kept.size() - n;
    return out;
}

std::optional<std::string> morning_brief_text(const std::vector<DueReminder>& today,
                                              const std::vector<DueReminder>& tomorrow,
                                              std::optional<std::uint32_t> weekly_count) {
    std::vector<std::string> lines;
    const std::pair<std::string_view, BriefItems> sections[] = {
        {pick("Oggi", "Today"), select_brief_items(today, ToldLevel::day)},
        {pick("Domani", "Tomorrow"), select_brief_items(tomorrow, ToldLevel::eve)},
    };
    for (const auto& [label, items] : sections) {
        if (items.shown.empty()) continue;
        lines.push_back(fmt::format("{}: {}", label, list_text(items)));
    }
    // One document needs its own singular sentence; zero or no count adds no line.
    if (weekly_count && *weekly_count == 1) {
        lines.emplace_back(pick("La settimana scorsa ho riordinato 1 documento.", "Last week I tidied up 1 document."));
    } else if (weekly_count && *weekly_count > 1) {
        lines.push_back(fill(pick("La settimana scorsa ho riordinato {} documenti.", "Last week I tidied up {} documents."),
                             {std::to_string(*weekly_count)}));
    }
    if (lines.empty()) return std::nullopt;
    std::string joined;
    for (const auto& l : lines) {
        if (!joined.empty()) joined += ' ';
        joined += l;
    }
    return fill(pick("Buongiorno. {}", "Good morning. {}"), {joined});
}

std::vector<std::pair<std::int64_t, ToldLevel>> brief_told_marks(const std::vector<DueReminder>& today,
                                                                 const std::vector<DueReminder>& tomorrow) {
    std::vector<std::pair<std::int64_t, ToldLevel>> marks;
    for (const auto& r : select_brief_items(today, ToldLevel::day).shown) {
        // Today's timed reminders stay unmarked, so choose_alert can still tell them when their
        // time comes.
        if (!r.due_time) marks.emplace_back(r.id, ToldLevel::day);
    }
    // Timed ones are marked here too: eve stays below day, so tomorrow's notice is still possible.
    for (const auto& r : select_brief_items(tomorrow, ToldLevel::eve).shown) marks.emplace_back(r.id, ToldLevel::eve);
    return marks;
}

std::uint64_t brief_ttl_ms(std::size_t chars) {
    // 20 characters give 3600, raised to 4000; 100 give 8000; 400 give 24500, lowered to 20000.
    return std::clamp<std::uint64_t>(2500 + 55 * static_cast<std::uint64_t>(chars), 4000, 20000);
}

bool brief_gate_open(const BriefGate& g) {
    // A setting of 05:30 is raised to 07:00, while 08:30 stands.
    const TimeOfDay earliest = before(g.from_time, kBriefEarliest) ? kBriefEarliest : g.from_time;
    // A low idle now after a high previous one means the user has just come back. first_pending
    // replaces only that long absence; the other conditions must hold as well.
    return g.free && !before(g.now, earliest) && g.idle <= 119 && g.due &&
           (g.previous_idle >= 14'400 || g.first_pending);
}

TimeOfDay from_time_or_default(std::string_view text) {
    return store_text::parse_time(text).value_or(TimeOfDay{8, 30});
}

std::optional<AlertChoice> choose_alert(const std::vector<DueReminder>& rows, std::chrono::year_month_day today,
                                        TimeOfDay now) {
    // Going through sys_days carries over month and year ends: 31 January gives 1 February.
    const auto tomorrow = std::chrono::year_month_day{std::chrono::sys_days{today} + std::chrono::days{1}};
    std::vector<AlertChoice> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.due_date == tomorrow && r.told == 0) {
            candidates.push_back({i, ToldLevel::eve});
        } else if (r.due_date == today && r.told < 2 && (!r.due_time || !before(now, *r.due_time))) {
            // A timed reminder waits for its minute: one due at 14:30 is passed over at 14:29 and
            // taken at 14:30. One without a time qualifies all day.
            candidates.push_back({i, ToldLevel::day});
        } else if (r.due_date < today && r.told == 0) {
            // Late is kept for rows never told at any level.
            candidates.push_back({i, ToldLevel::late});
        }
    }
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [&](const AlertChoice& a, const AlertChoice& b) {
        const auto& x = rows[a.index];
        const auto& y = rows[b.index];
        // The older date wins, so overdue rows come before today's and today's before tomorrow's.
        // Only the first is told; the others wait for a later check.
        if (x.due_date != y.due_date) return x.due_date < y.due_date;
        return by_time_then_id(x, y);
    });
    return candidates.front();
}

std::string short_day_month(std::chrono::year_month_day date, Language lang) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const unsigned day = static_cast<unsigned>(date.day());
    const unsigned month = static_cast<unsigned>(date.month());
    if (lang == Language::it) return fmt::format("{:02}/{:02}", day, month);
    // A month outside 1 to 12 falls back to January, which keeps the index inside the table.
    return fmt::format("{} {}", day, kMonths[(month >= 1 && month <= 12 ? month : 1) - 1]);
}

std::string reminder_notice_line(const DueReminder& r, ToldLevel level) {
    const std::string date = short_day_month(r.due_date, current_language());
    const std::string time = r.due_time ? hh_mm(*r.due_time) : std::string();
    std::string headline;
    switch (level) {
    case ToldLevel::eve:
        headline = r.due_time ? fill(pick("Domani alle {}", "Tomorrow at {}"), {time})
                              : std::string(pick("Domani scade", "Due tomorrow"));
        break;
    case ToldLevel::late:
        headline = r.due_time ? fill(pick("Promemoria del {} alle {}", "Reminder for {} at {}"), {date, time})
                              : fill(pick("È scaduto il {}", "Was due on {}"), {date});
        break;
    default:
        headline = r.due_time ? fill(pick("Promemoria delle {}", "Reminder for {}"), {time})
                              : std::string(pick("Oggi scade", "Due today"));
        break;
    }
    std::string suffix = r.folder ? fmt::format(" ({})", *r.folder) : std::string();
    // The folder is given up before the text is squeezed too far.
    if (utf8_length(headline) + utf8_length(suffix) >= kSuffixDropAt) suffix.clear();
    // The subtraction is unsigned and can't wrap: a kept suffix leaves at least 20, and the
    // headlines alone are short.
    const std::size_t budget = kLineBudget - utf8_length(headline) - utf8_length(suffix);
    const auto text = trim_unicode(r.text);
    // With "Due today" (9) and no folder the budget is 149. A longer text becomes 148 characters
    // and the ellipsis, and the line is 9 + 2 + 149 = 160.
    const std::string body = utf8_length(text) > budget ? cut(text, budget - 1) : std::string(text);
    return fmt::format("{}: {}{}", headline, body, suffix);
}

}  // namespace norvik::companions
