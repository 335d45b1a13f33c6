// What the pet says about reminders: the briefing's text and marks, the
// gate, which reminder a check tells and the line that tells it.
#include <gtest/gtest.h>

#include "companions/notices/briefing.h"
#include "core/unicode_text.h"

namespace norvik::companions {
namespace {

using namespace std::chrono;
// The tests read no clock: dates and times are passed in, so the results do not depend on the day
// they run.
constexpr year_month_day kToday{2026y, March, 9d};  // a Monday

// In told, 0 means not yet told, 1 told the day before and 2 told on the day itself. The folder
// stays unset; tests that need one add it afterwards.
DueReminder due(std::int64_t id, std::string text, std::optional<TimeOfDay> time = std::nullopt,
                std::uint8_t told = 0, year_month_day date = kToday) {
    DueReminder r;
    r.id = id;
    r.due_date = date;
    r.due_time = time;
    r.text = std::move(text);
    r.told = told;
    return r;
}

// The detour through sys_days lets the calendar carry over month ends, since year_month_day has no
// arithmetic in days. shift(1) is 10 March and shift(-3) is 6 March.
year_month_day shift(int d) { return year_month_day{sys_days{kToday} + days{d}}; }

TEST(Briefing, TextsInBothLanguages) {
    struct Case {
        const char* name;
        // At most three of today's items are named and the rest counted: five give "a, b, c" and 2
        // more, four give 1 more, which has its own wording in Italian. In the two-item case TARI
        // is passed second but named first; it has no time and the smaller id.
        std::vector<DueReminder> today, tomorrow;
        // A count of 0 gives no line, just as a missing count does, while 1 takes the singular and
        // 12 the plural.
        std::optional<std::uint32_t> weekly;
        // nullopt means that there is no briefing at all, not an empty greeting.
        std::optional<std::string> it, en;
    } cases[] = {
        {"nothing", {}, {}, std::nullopt, std::nullopt, std::nullopt},
        {"no week line for 0", {}, {}, 0u, std::nullopt, std::nullopt},
        {"one item", {due(1, " TARI ")}, {}, std::nullopt, "Buongiorno. Oggi: TARI", "Good morning. Today: TARI"},
        {"two items and a time",
         {due(2, "Luce", TimeOfDay{9, 30}), due(1, "TARI")},
         {},
         std::nullopt,
         "Buongiorno. Oggi: TARI e Luce alle 09:30",
         "Good morning. Today: TARI and Luce at 09:30"},
        {"five today, three shown",
         {due(1, "a"), due(2, "b"), due(3, "c"), due(4, "d"), due(5, "e")},
         {due(9, "x", std::nullopt, 0, shift(1))},
         1u,
         "Buongiorno. Oggi: a, b, c e altre 2 Domani: x La settimana scorsa ho riordinato 1 documento.",
         "Good morning. Today: a, b, c and 2 more Tomorrow: x Last week I tidied up 1 document."},
        {"one more", {due(1, "a"), due(2, "b"), due(3, "c"), due(4, "d")}, {}, 12u,
         "Buongiorno. Oggi: a, b, c e un'altra La settimana scorsa ho riordinato 12 documenti.",
         "Good morning. Today: a, b, c and 1 more Last week I tidied up 12 documents."},
        {"already told is left out", {due(1, "a", std::nullopt, 2)}, {due(2, "b", std::nullopt, 1, shift(1))},
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        for (auto lang : {Language::it, Language::en}) {
            // The override lasts for one pass of the loop, so each call builds its text in the
            // language under test.
            LanguageOverride o(lang);
            EXPECT_EQ(morning_brief_text(c.today, c.tomorrow, c.weekly), lang == Language::it ? c.it : c.en) << c.name;
        }
    }
}

TEST(Briefing, LongTextsCutAt49AndMarksLeaveTimedOnesForTheirHour) {
    LanguageOverride it(Language::it);
    // The limit is 50 characters including the ellipsis: 50 letters stay whole, while 51 are cut
    // to 49 plus the ellipsis.
    const std::string fifty(50, 'z'), fiftyone(51, 'z');
    EXPECT_EQ(*morning_brief_text({due(1, fifty)}, {}, std::nullopt), "Buongiorno. Oggi: " + fifty);
    EXPECT_EQ(*morning_brief_text({due(1, fiftyone)}, {}, std::nullopt), "Buongiorno. Oggi: " + std::string(49, 'z') + "…");

    // Reminders 3 and 4 have an hour today and get no mark, which leaves them untold for the alert
    // at 15:00 and 16:00. Reminder 7 is marked although it has an hour, because an eve mark does
    // not silence the alert on the day itself.
    const std::vector<DueReminder> today{due(3, "a", TimeOfDay{15, 0}), due(1, "b"), due(2, "c"),
                                         due(4, "d", TimeOfDay{16, 0})};
    const std::vector<DueReminder> tomorrow{due(7, "e", TimeOfDay{8, 0}, 0, shift(1))};
    const auto marks = brief_told_marks(today, tomorrow);
    const std::vector<std::pair<std::int64_t, ToldLevel>> expected{{1, ToldLevel::day}, {2, ToldLevel::day},
                                                                   {7, ToldLevel::eve}};
    EXPECT_EQ(marks, expected);
}

TEST(Briefing, GateAndBubbleTime) {
    const TimeOfDay from{8, 30};
    struct Case {
        const char* name;
        // The values go by position: pet free, time now, hour set, how long the user has been
        // idle, length of the last absence, first of the run, briefing due. Each closed case fails
        // one condition only, so a check lost from the gate shows up by name. The first briefing
        // of a run needs no absence; a later one needs at least 14'400, and 14'399 is refused. An
        // hour set before 07:00 waits until 07:00.
        BriefGate gate;
        bool open;
    } cases[] = {
        {"first of the run", {true, {8, 30}, from, 10, 0, true, true}, true},
        {"before the hour", {true, {8, 29}, from, 10, 0, true, true}, false},
        {"not free", {false, {9, 0}, from, 10, 0, true, true}, false},
        {"user away", {true, {9, 0}, from, 120, 0, true, true}, false},
        {"not due", {true, {9, 0}, from, 10, 0, true, false}, false},
        {"later day after a night", {true, {9, 0}, from, 5, 14'400, false, true}, true},
        {"later day without an absence", {true, {9, 0}, from, 5, 14'399, false, true}, false},
        {"06:00 waits for 07:00", {true, {6, 59}, {6, 0}, 0, 0, true, true}, false},
        {"06:00 at 07:00", {true, {7, 0}, {6, 0}, 0, 0, true, true}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(brief_gate_open(c.gate), c.open) << c.name;
    // The time does not grow in proportion to the argument: ten times as much only doubles it, and
    // a hundred times as much gives five times as long.
    EXPECT_EQ(brief_ttl_ms(10), 4000u);
    EXPECT_EQ(brief_ttl_ms(100), 8000u);
    EXPECT_EQ(brief_ttl_ms(1000), 20000u);
    // An hour without its leading zero is not accepted and falls back to 08:30, while "06:00" is
    // taken as it is.
    EXPECT_EQ(from_time_or_default("6:00"), (TimeOfDay{8, 30}));
    EXPECT_EQ(from_time_or_default("06:00"), (TimeOfDay{6, 0}));
}

TEST(Alerts, OneReminderChosenEarliestFirst) {
    struct Case {
        const char* name;
        // An overdue reminder comes before today's, on one day those without a time come before
        // timed ones, and the smaller id decides last. In the final case reminder 1 has the
        // smaller id but a time, so 2 wins. Being told the day before does not stop the alert on
        // the day, but either earlier telling stops the late one.
        std::vector<DueReminder> rows;
        TimeOfDay now;
        std::optional<std::int64_t> id;
        // Not looked at when no reminder is expected.
        ToldLevel level;
    } cases[] = {
        {"nothing due", {due(1, "a", std::nullopt, 0, shift(2))}, {9, 0}, std::nullopt, ToldLevel::none},
        {"tomorrow at eve", {due(1, "a", std::nullopt, 0, shift(1))}, {9, 0}, 1, ToldLevel::eve},
        {"tomorrow already told", {due(1, "a", std::nullopt, 1, shift(1))}, {9, 0}, std::nullopt, ToldLevel::none},
        {"today before its time", {due(1, "a", TimeOfDay{15, 0})}, {14, 59}, std::nullopt, ToldLevel::none},
        {"today at its time", {due(1, "a", TimeOfDay{15, 0})}, {15, 0}, 1, ToldLevel::day},
        {"today told the day before", {due(1, "a", std::nullopt, 1)}, {9, 0}, 1, ToldLevel::day},
        {"late before today", {due(5, "b"), due(1, "a", std::nullopt, 0, shift(-3))}, {9, 0}, 1, ToldLevel::late},
        {"late but told on its day", {due(1, "a", std::nullopt, 2, shift(-3))}, {9, 0}, std::nullopt, ToldLevel::none},
        {"late but told at eve", {due(1, "a", std::nullopt, 1, shift(-3))}, {9, 0}, std::nullopt, ToldLevel::none},
        {"two today: smaller id first", {due(8, "a"), due(3, "b")}, {9, 0}, 3, ToldLevel::day},
        {"no time before a time", {due(1, "a", TimeOfDay{8, 0}), due(2, "b")}, {9, 0}, 2, ToldLevel::day},
    };
    for (const auto& c : cases) {
        const auto choice = choose_alert(c.rows, kToday, c.now);
        // A fatal check, because the lines below read both optionals.
        ASSERT_EQ(choice.has_value(), c.id.has_value()) << c.name;
        if (!choice) continue;
        // The choice holds a position in the rows passed in, not an id, so it is valid only for
        // that same list.
        EXPECT_EQ(c.rows[choice->index].id, *c.id) << c.name;
        EXPECT_EQ(choice->level, c.level) << c.name;
    }
}

TEST(Alerts, NoticeLines) {
    // Works on its own copy of the reminder, so it can wrap a due() call inside the table.
    auto with_folder = [](DueReminder r, std::string folder) {
        r.folder = std::move(folder);
        return r;
    };
    // A time changes the whole headline instead of being added to it. Late lines name the date,
    // padded in Italian (05/03) but not in English (5 Mar). Blanks around the text are dropped.
    struct Case {
        DueReminder r;
        ToldLevel level;
        std::string it, en;
    } cases[] = {
        {due(1, " TARI "), ToldLevel::eve, "Domani scade: TARI", "Due tomorrow: TARI"},
        {due(1, "TARI", TimeOfDay{9, 5}), ToldLevel::eve, "Domani alle 09:05: TARI", "Tomorrow at 09:05: TARI"},
        {due(1, "TARI"), ToldLevel::day, "Oggi scade: TARI", "Due today: TARI"},
        {due(1, "TARI", TimeOfDay{15, 0}), ToldLevel::day, "Promemoria delle 15:00: TARI", "Reminder for 15:00: TARI"},
        {due(1, "TARI", std::nullopt, 0, year_month_day{2026y, March, 5d}), ToldLevel::late, "È scaduto il 05/03: TARI",
         "Was due on 5 Mar: TARI"},
        {due(1, "TARI", TimeOfDay{8, 0}, 0, year_month_day{2026y, December, 25d}), ToldLevel::late,
         "Promemoria del 25/12 alle 08:00: TARI", "Reminder for 25 Dec at 08:00: TARI"},
        {with_folder(due(1, "TARI"), "Fatture/2026"), ToldLevel::day, "Oggi scade: TARI (Fatture/2026)",
         "Due today: TARI (Fatture/2026)"},
    };
    for (const auto& c : cases) {
        for (auto lang : {Language::it, Language::en}) {
            LanguageOverride o(lang);
            EXPECT_EQ(reminder_notice_line(c.r, c.level), lang == Language::it ? c.it : c.en);
        }
    }
    LanguageOverride it(Language::it);
    // Only the text is shortened, so the folder stays readable: 12 characters of headline, 137 of
    // text, the ellipsis and 10 for the folder make 160. The length is counted in characters, as
    // the ellipsis alone takes three bytes.
    const auto long_line = reminder_notice_line(with_folder(due(1, std::string(400, 'x')), "Fatture"), ToldLevel::day);
    EXPECT_EQ(utf8_length(long_line), 160u);
    EXPECT_TRUE(long_line.ends_with("… (Fatture)")) << long_line;
    // A folder so long that headline and suffix reach 139 characters is left out.
    const auto no_folder = reminder_notice_line(with_folder(due(1, "TARI"), std::string(130, 'f')), ToldLevel::day);
    EXPECT_EQ(no_folder, "Oggi scade: TARI");
    // At 124 letters the folder is still shown, and in full: it is kept whole or dropped, not cut.
    const auto kept = reminder_notice_line(with_folder(due(1, "TARI"), std::string(124, 'f')), ToldLevel::day);
    EXPECT_TRUE(kept.ends_with(std::string(124, 'f') + ")"));
}

}  // namespace
}  // namespace norvik::companions
