/*
 * Turns an operation summary into the text of an undo menu item in the current language.
 * undo_label_for shortens the destination folder, gets the time from undo_when_text and fills both
 * into a sentence with the file count; with no operation it returns the fixed, disabled label. The
 * stored time is taken apart by hand, and a date that does not parse is shown as it stands. The
 * code here keeps nothing between calls, and today's date comes in as a parameter.
 */
#include "desktop/menu/undo_label.h"

#include <array>
#include <charconv>

#include "core/language.h"
#include "core/shortened_name.h"
#include "core/text_util.h"
#include "desktop/menu/display_text.h"
#include "desktop/menu/menu_action.h"

namespace norvik::desktop {
namespace {

constexpr std::array<BiText, 12> kMonths{{{"gen", "Jan"}, {"feb", "Feb"}, {"mar", "Mar"}, {"apr", "Apr"},
                                          {"mag", "May"}, {"giu", "Jun"}, {"lug", "Jul"}, {"ago", "Aug"},
                                          {"set", "Sep"}, {"ott", "Oct"}, {"nov", "Nov"}, {"dic", "Dec"}}};
constexpr BiText kToday{"oggi {}", "today {}"};
constexpr BiText kYesterday{"ieri {}", "yesterday {}"};
// The Italian text has three places and the English four, because "file" does not change in the
// Italian plural. The argument lists in undo_label_for must match the language for that reason.
constexpr BiText kItem{"Annulla: {} file in {} ({})", "Undo: {} {} in {} ({})"};
constexpr std::size_t kFolderChars = 40;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A number of 1 to `max_digits` ASCII digits at `pos`; `pos` moves past it.
std::optional<int> read_number(std::string_view s, std::size_t& pos, std::size_t max_digits) {
    // Digits beyond the limit stay unread, and the caller's separator check then rejects them: in
    // "2024-123-01" the month reads as 12 and the next character is 3, not a dash.
    std::size_t end = pos;
    while (end < s.size() && end - pos < max_digits && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == pos) return std::nullopt;
    int value = 0;
    std::from_chars(s.data() + pos, s.data() + end, value);
    pos = end;
    return value;
}

// "%Y-%m-%d": the whole text, a real calendar day.
std::optional<std::chrono::year_month_day> read_date(std::string_view s) {
    std::size_t pos = 0;
    const auto y = read_number(s, pos, 6);
    // The length is tested before s[pos++] reads; the same expression steps past the dash.
    if (!y || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    const auto m = read_number(s, pos, 2);
    if (!m || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    const auto d = read_number(s, pos, 2);
    if (!d || pos != s.size()) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    // Two digits may still name no real day, such as month 13 or 2023-02-29.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string number(long long n) { return std::to_string(n); }

}  // namespace

UndoLabel fixed_undo_label() { return {std::string(menu_action_label(MenuAction::Undo)), false}; }

std::string undo_when_text(std::string_view created_at, std::chrono::year_month_day today) {
    const auto space = created_at.find(' ');
    const std::string_view date_text = space == std::string_view::npos ? created_at : created_at.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : created_at.substr(space + 1);
    // "14:30:00" becomes "14:30". The cut is made only where byte 5 starts a character, so a UTF-8
    // sequence is not split; otherwise the whole rest stays.
    const std::string_view time = rest.size() > 5 && !is_continuation(rest[5]) ? rest.substr(0, 5) : rest;
    const std::string time_text(time);

    const auto date = read_date(date_text);
    if (!date) return fill("{} {}", {date_text, time_text});
    const auto day_of = [](std::chrono::year_month_day d) { return std::chrono::sys_days{d}; };
    if (*date == today) return fill(kToday.pick(), {time_text});
    // Counted in days, so month ends work: for 2024-03-01, yesterday is 2024-02-29.
    if (day_of(*date) == day_of(today) - std::chrono::days{1}) return fill(kYesterday.pick(), {time_text});
    const std::string day = number(static_cast<unsigned>(date->day()));
    // read_date has checked the month as 1 to 12, so the index stays within 0 to 11.
    const std::string_view month = kMonths[static_cast<unsigned>(date->month()) - 1].pick();
    if (date->year() == today.year()) return fill("{} {} {}", {day, month, time_text});
    return fill("{} {} {} {}", {day, month, number(static_cast<int>(date->year())), time_text});
}

UndoLabel undo_label_for(const std::optional<OperationSummary>& operation, std::chrono::year_month_day today) {
    if (!operation) return fixed_undo_label();
    const std::string folder = shorten_middle(path_for_display(operation->dest_dir), kFolderChars);
    const std::string when = undo_when_text(operation->created_at, today);
    const std::uint32_t count = operation->live_documents;
    const std::string n = number(count);
    if (current_language() == Language::en) {
        return {fill(kItem.en, {n, count == 1 ? "file" : "files", folder, when}), true};
    }
    return {fill(kItem.it, {n, folder, when}), true};
}

}  // namespace norvik::desktop
