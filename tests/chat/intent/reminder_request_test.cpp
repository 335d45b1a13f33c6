/*
 * Checks the reminder parser as a table of sentences: parse_reminder_request gets a message and a
 * fixed local time, and the outcome (a request, an error or not understood) is compared with the
 * one written beside it. The current time is passed in with each message, so the results do not
 * depend on the day the tests run. Where a LanguageOverride is set, it has to be alive while the
 * parser or text function runs. The last tests cover the clock reader, the confirmation wording
 * and the final trimming of the text.
 */
#include <gtest/gtest.h>

#include "chat/intent/reminder_request.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

// Wednesday 12 March 2025.
constexpr Date kToday{2025y, March, 12d};

// The day comes last, so a case on another day has to write its seconds too: at(10, 0, 0, day).
LocalDateTime at(int h, int m, int s = 0, Date day = kToday) { return {day, hours(h) + minutes(m) + seconds(s)}; }

// Takes the day before the time so that a case without a time can leave it out, whereas
// ReminderRequest itself is filled as text, time, date. Swapping the order in the braces would not
// compile into the same request.
ReminderOutcome request(std::string text, Date d, std::optional<TimeOfDay> t = std::nullopt) {
    return ReminderRequest{std::move(text), t, d};
}

// Used for failure messages only. Minutes are not padded, so 9:05 prints as 9:5, and a request
// without a time shows a dash, which keeps it apart from one set for midnight, 0:0.
std::string show(const ReminderOutcome& o) {
    if (const auto* r = std::get_if<ReminderRequest>(&o)) {
        std::string out = iso_date(r->date) + " ";
        out += r->time ? std::to_string(r->time->hour) + ":" + std::to_string(r->time->minute) : "-";
        return out + " «" + r->text + "»";
    }
    if (const auto* e = std::get_if<IntentError>(&o)) return "error: " + e->display();
    return "not understood";
}

// Holds the time the message is sent as well, since the same sentence can mean another day later
// on: "alle 3" gives today at 10:00 but tomorrow at 16:00.
struct RequestCase {
    const char* message;
    LocalDateTime now;
    ReminderOutcome expected;
};

// Runs under whatever language the caller has in force. EXPECT_EQ lets the remaining cases run
// after a failure, and as every failure is reported from this one place, the message text is what
// tells which case it was.
void check(std::initializer_list<RequestCase> cases) {
    for (const auto& c : cases) {
        const auto got = parse_reminder_request(c.message, c.now);
        EXPECT_EQ(got, c.expected) << c.message << "\n  got " << show(got) << "\n  want " << show(c.expected);
    }
}

// Written out rather than derived from kToday: if one moves, the other has to move with it, and so
// do the full dates in the cases.
const Date kTomorrow{2025y, March, 13d};

// An hour without a part of the day is settled by the hour itself, then by the time now. At 10:00
// "alle 3" means 15:00 today; at 16:00 it is still 15:00, but tomorrow. "Alle 8" stays 8:00 and,
// being over, goes to tomorrow. Naming the day rules that move out, so "oggi alle 9" at 10:00 is a
// past date. "Alle 5 meno un quarto" is 17:00 less 15 minutes, 16:45.
TEST(ParseReminderRequest, DaysAndClockTimes) {
    // English sentences are in the same table on purpose: they have to be understood while the
    // interface is Italian.
    LanguageOverride it(Language::it);
    check({
        {"ricordami domani alle 9 di chiamare Ferlini", at(10, 0), request("chiamare Ferlini", kTomorrow, TimeOfDay{9, 0})},
        {"domani alle 9 di chiamare Ferlini", at(10, 0), request("chiamare Ferlini", kTomorrow, TimeOfDay{9, 0})},
        {"ricordami alle 3 di comprare il pane", at(10, 0), request("comprare il pane", kToday, TimeOfDay{15, 0})},
        {"ricordami alle 3 di comprare il pane", at(16, 0), request("comprare il pane", kTomorrow, TimeOfDay{15, 0})},
        {"ricordami alle 8 di uscire", at(10, 0), request("uscire", kTomorrow, TimeOfDay{8, 0})},
        {"ricordami oggi alle 9 di pagare", at(10, 0), IntentError::past_date()},
        {"ricordami alle 9 di pagare", at(10, 0), request("pagare", kTomorrow, TimeOfDay{9, 0})},
        {"remind me at 3:30pm to call", at(10, 0), request("call", kToday, TimeOfDay{15, 30})},
        {"remind me tomorrow at 9pm to call Ferlini", at(10, 0), request("call Ferlini", kTomorrow, TimeOfDay{21, 0})},
        {"remind me tomorrow to call mom at", at(10, 0), request("call mom", kTomorrow)},
        {"ricordami alle 5 meno un quarto di uscire", at(10, 0), request("uscire", kToday, TimeOfDay{16, 45})},
        {"ricordami all'una di notte di dormire", at(10, 0), request("dormire", kTomorrow, TimeOfDay{1, 0})},
        {"ricordami all\u2019una e mezza di pranzare", at(10, 0), request("pranzare", kToday, TimeOfDay{13, 30})},
        {"ricordami alle 9 e mezza di sera di uscire", at(10, 0), request("uscire", kToday, TimeOfDay{21, 30})},
        {"remind me at quarter to 5 to leave", at(10, 0), request("leave", kToday, TimeOfDay{16, 45})},
        {"remind me at quarter to 12 am to sleep", at(10, 0), NotUnderstood{}},
        {"remind me at half past 7 pm to eat", at(10, 0), request("eat", kToday, TimeOfDay{19, 30})},
        {"ricordami a mezzogiorno di mangiare", at(10, 0), request("mangiare", kToday, TimeOfDay{12, 0})},
        {"ricordami alle ore 18 di uscire", at(10, 0), request("uscire", kToday, TimeOfDay{18, 0})},
        {"ricordami alle 9:45 di uscire", at(10, 0), request("uscire", kTomorrow, TimeOfDay{9, 45})},
        {"ricordami verso le 6 di sera di uscire", at(10, 0), request("uscire", kToday, TimeOfDay{18, 0})},
        {"ricordami dopodomani di pagare", at(10, 0), request("pagare", Date{2025y, March, 14d})},
        {"remind me the day after tomorrow to pay", at(10, 0), request("pay", Date{2025y, March, 14d})},
        {"ricordami domani alle xyz di pagare", at(10, 0), NotUnderstood{}},
        {"remind me tomorrow at 25 to pay", at(10, 0), NotUnderstood{}},  // "at" cannot read 25: left over with a number
        {"ricordami 14:30 riunione", at(10, 0), request("riunione", kToday, TimeOfDay{14, 30})},
    });
}

// Minutes and hours are added to the time now and the seconds dropped: 18:07:30 plus 10 minutes is
// 18:17. Zero minutes gives 18:07, which already lies behind 18:07:30, hence the past date.
// Crossing midnight moves the day too: 23:50 plus half an hour is 0:20 tomorrow. Days and weeks
// set only the date and leave the time empty, so two weeks from the 12th is simply the 26th.
TEST(ParseReminderRequest, OffsetsFromNow) {
    LanguageOverride it(Language::it);
    check({
        {"ricordami tra 10 minuti di spegnere il forno", at(18, 7, 30), request("spegnere il forno", kToday, TimeOfDay{18, 17})},
        {"ricordami tra 0 minuti di spegnere il forno", at(18, 7, 30), IntentError::past_date()},
        {"ricordami tra un'ora e mezza di uscire", at(18, 7, 30), request("uscire", kToday, TimeOfDay{19, 37})},
        {"ricordami tra 3 giorni di pagare", at(18, 7), request("pagare", Date{2025y, March, 15d})},
        {"remind me in half an hour to stir", at(23, 50), request("stir", kTomorrow, TimeOfDay{0, 20})},
        {"remind me in 2 weeks to renew", at(9, 0), request("renew", Date{2025y, March, 26d})},
        {"remind me in an hour and a half to go", at(9, 0), request("go", kToday, TimeOfDay{10, 30})},
        {"ricordami fra mezz'ora di girare", at(9, 0), request("girare", kToday, TimeOfDay{9, 30})},
        {"ricordami tra 30 minuti e mezza di bere", at(9, 0), request("mezza di bere", kToday, TimeOfDay{9, 30})},  // no half under an hour
    });
}

// A repeating request has to be refused even when it also holds a day that could be used, as with
// "domani" or 13/10/2030 here; otherwise it would quietly become a single reminder. It also wins
// over a missing text: "remind me every 2 weeks" says nothing to do, yet gives the recurring
// error.
TEST(ParseReminderRequest, RepeatingRequestsComeFirst) {
    for (const char* m : {"ricordami ogni lunedì di pagare", "remind me every 2 weeks", "ricordami tutti i giorni di bere",
                          "remind me mondays to call", "ricordami domani e poi settimanalmente", "every other day 13/10/2030"}) {
        // The error is wrapped because a variant compares only with a variant of the same type.
        EXPECT_EQ(parse_reminder_request(m, at(10, 0)), ReminderOutcome(IntentError::recurring())) << m;
    }
}

// Without a year the next such date is meant: on 12 March 2025 "13 ottobre" is in 2025 but "8
// marzo" is in 2026. A year that is written is kept, so October 2020 is past rather than moved on.
// Days that do not exist, such as 31 April or 29 February 2027, are not understood instead of
// being rolled into the next month.
TEST(ParseReminderRequest, DayAndMonthWithAndWithoutYear) {
    LanguageOverride it(Language::it);
    // A day number alone means this month or, once over, the next: on the 12th, "il 20" is 20
    // March and "il 5" is 5 April. On 31 January "il 30" is over and February has none, so nothing
    // is guessed. A weekday named on that same weekday means a week later, 10 to 17 March. "Prima
    // di" takes one day off, Friday the 14th becoming the 13th, but does not go back before today.
    check({
        {"ricordami il 13 ottobre 2020 di pagare", at(10, 0), IntentError::past_date()},
        {"ricordami il 31 aprile di pagare", at(10, 0), NotUnderstood{}},
        {"ricordami il 13 ottobre di pagare", at(10, 0, 0, Date{2025y, November, 2d}), request("pagare", Date{2026y, October, 13d})},
        {"ricordami l'8 marzo di comprare mimose", at(10, 0), request("comprare mimose", Date{2026y, March, 8d})},
        {"remind me on the 13th of October to pay", at(10, 0), request("pay", Date{2025y, October, 13d})},
        {"remind me october 13 to pay", at(10, 0), request("pay", Date{2025y, October, 13d})},
        {"remind me 3 of may to pay", at(10, 0), request("pay", Date{2025y, May, 3d})},
        {"ricordami il 29 febbraio 2028 di festeggiare", at(10, 0), request("festeggiare", Date{2028y, February, 29d})},
        {"ricordami il 29 febbraio 2027 di festeggiare", at(10, 0), NotUnderstood{}},
        {"ricordami il 20 di pagare", at(10, 0), request("pagare", Date{2025y, March, 20d})},
        {"ricordami il 5 di pagare", at(10, 0), request("pagare", Date{2025y, April, 5d})},
        {"ricordami il 31 di pagare", at(10, 0, 0, Date{2025y, April, 12d}), request("pagare", Date{2025y, May, 31d})},
        {"ricordami il 30 di pagare", at(10, 0, 0, Date{2025y, January, 31d}), NotUnderstood{}},
        {"ricordami lunedì di pagare", at(10, 0, 0, Date{2025y, March, 10d}), request("pagare", Date{2025y, March, 17d})},
        {"ricordami venerdì sera di uscire", at(10, 0), request("uscire", Date{2025y, March, 14d}, TimeOfDay{20, 0})},
        {"ricordami prima di venerdì di pagare", at(10, 0), request("pagare", Date{2025y, March, 13d})},
        {"ricordami prima delle 9 di pagare", at(10, 0), NotUnderstood{}},
        {"ricordami prima di domani di pagare", at(10, 0), request("pagare", kToday)},
        {"ricordami prima di oggi di pagare", at(10, 0), request("pagare", kToday)},  // the day before would be past
    });
}

// In Italian the day comes first, so 5/3 is 5 March, already over on 12 March 2025 and thus in
// 2026. In English 3/15 and 15/3 both give 15 March, as 15 cannot be a month, while the Italian
// sentence with 5/3, which could be read either way, is not understood.
TEST(ParseReminderRequest, SlashDatesFollowTheLanguage) {
    {
        // The inner block ends the Italian override before the English one begins.
        LanguageOverride it(Language::it);
        // A pair of numbers is not always a date: once "domani" has given the day, 1/2 stays in
        // the text as half a litre. The very long number fits no 64-bit integer and has to be
        // refused rather than wrap round to some valid day.
        check({
            {"ricordami 5/3 di pagare", at(10, 0), request("pagare", Date{2026y, March, 5d})},
            {"ricordami il 20/3 di pagare", at(10, 0), request("pagare", Date{2025y, March, 20d})},
            {"ricordami 13/10/2020 di pagare", at(10, 0), IntentError::past_date()},
            {"ricordami di pagare il 13/10/26", at(10, 0), request("pagare", Date{2026y, October, 13d})},
            {"ricordami domani 1/2 litro di latte", at(10, 0), request("1/2 litro di latte", kTomorrow)},
            {"ricordami di pagare 5/3", at(10, 0), NotUnderstood{}},  // no preposition before it
            {"ricordami 5/3/2/1 di pagare", at(10, 0), NotUnderstood{}},
            {"ricordami 12/ab di pagare", at(10, 0), NotUnderstood{}},
            {"ricordami il 1/1/99999 di pagare", at(10, 0), NotUnderstood{}},
            {"ricordami il 99999999999999999999/1 di pagare", at(10, 0), NotUnderstood{}},
        });
    }
    LanguageOverride en(Language::en);
    check({
        {"ricordami 5/3 di pagare", at(10, 0), NotUnderstood{}},
        {"remind me 3/15 to pay", at(10, 0), request("pay", Date{2025y, March, 15d})},
        {"remind me 15/3 to pay", at(10, 0), request("pay", Date{2025y, March, 15d})},
    });
}

// What "tonight" means depends on the hour. At 23:00 "stanotte alle 2" falls on tomorrow's date,
// at 1:00 on today's; "domattina" said at 3:00 is likewise the morning of the same date. Without
// an hour each part of the day has its own: 9:00, 15:00, 20:00, and 22:00 for "stanotte". If that
// is over, as "stasera" at 21:00, the request is not moved to the next day.
TEST(ParseReminderRequest, PartsOfTheDay) {
    LanguageOverride it(Language::it);
    check({
        {"ricordami stanotte alle 2 di controllare", at(23, 0), request("controllare", kTomorrow, TimeOfDay{2, 0})},
        {"ricordami stanotte alle 2 di controllare", at(1, 0), request("controllare", kToday, TimeOfDay{2, 0})},
        {"ricordami stanotte di chiudere", at(21, 0), request("chiudere", kToday, TimeOfDay{22, 0})},
        {"ricordami stanotte di chiudere", at(3, 0), NotUnderstood{}},
        {"ricordami stasera di chiamare", at(10, 0), request("chiamare", kToday, TimeOfDay{20, 0})},
        {"ricordami stasera di chiamare", at(21, 0), IntentError::past_date()},
        {"ricordami domattina di correre", at(3, 0), request("correre", kToday, TimeOfDay{9, 0})},
        {"ricordami domattina di correre", at(10, 0), request("correre", kTomorrow, TimeOfDay{9, 0})},
        {"remind me this afternoon to call", at(10, 0), request("call", kToday, TimeOfDay{15, 0})},
        {"remind me tonight to call", at(10, 0), request("call", kToday, TimeOfDay{20, 0})},
        {"ricordami domani pomeriggio di chiamare", at(10, 0), request("chiamare", kTomorrow, TimeOfDay{15, 0})},
    });
}

// A day without a text is an error of its own, while a text without a day is not understood. So is
// a text that still holds words of time, such as "a fine mese" or "marzo", since the day found may
// not be the one meant. Greetings before the command, "che devo" and closing marks are left out of
// the text.
TEST(ParseReminderRequest, TextAndLeftOvers) {
    LanguageOverride it(Language::it);
    const std::string long_text(400, 'x');
    check({
        {"ricordami domani", at(10, 0), IntentError::nothing_to_do()},
        {"ricordami di chiamare Ferlini", at(10, 0), NotUnderstood{}},
        {"ricordami domani di pagare la bolletta a fine mese", at(10, 0), NotUnderstood{}},
        {"ricordami domani di vedere marzo", at(10, 0), NotUnderstood{}},
        {"don\u2019t let me forget to call mom tomorrow", at(10, 0), request("don\u2019t let me forget to call mom", kTomorrow)},
        {"Ciao zirla, ricordami domani che devo chiamare Ugo!", at(10, 0), request("chiamare Ugo", kTomorrow)},
        {"remind me tomorrow that I have to renew the car tax...", at(10, 0), request("renew the car tax", kTomorrow)},
        {"", at(10, 0), NotUnderstood{}},
    });
    const auto cut = parse_reminder_request("ricordami domani di " + long_text, at(10, 0));
    // Stops the test here on any other outcome, as std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<ReminderRequest>(cut));
    // 400 letters come in and 300 stay: a long text is shortened, not refused.
    EXPECT_EQ(std::get<ReminderRequest>(cut).text, std::string(300, 'x'));
}

// Minutes need exactly two digits, after a colon or a dot, and hours run from 0 to 23. Spaces
// around and a plus sign before the hour are accepted, but a sign without digits or a minus is
// not. The hour of eleven digits is beyond a 32-bit integer and has to give no time.
TEST(ParseClockTime, HoursAndTwoDigitMinutes) {
    const std::pair<const char*, std::optional<TimeOfDay>> cases[] = {
        {"9:30", TimeOfDay{9, 30}},  {"09.05", TimeOfDay{9, 5}},    {"23:59", TimeOfDay{23, 59}},
        {"9:5", std::nullopt},       {"24:00", std::nullopt},      {"9:300", std::nullopt},
        {"+:30", std::nullopt},      {"-1:30", std::nullopt},      {" 7:00 ", TimeOfDay{7, 0}},
        {"930", std::nullopt},       {"99999999999:00", std::nullopt}, {"+7:00", TimeOfDay{7, 0}},
    };
    for (const auto& [t, out] : cases) EXPECT_EQ(parse_clock_time(t), out) << t;
}

// The hour is written without a leading zero but the minutes with one, 9:05. The confirmation
// closes with its own full stop, so the mark ending the reminder text is dropped first; the text
// itself is not translated.
TEST(ReminderTexts, WhenAndConfirmationInBothLanguages) {
    const ReminderRequest with_time{"chiamare Ferlini!", TimeOfDay{9, 5}, Date{2025y, October, 14d}};
    const ReminderRequest no_time{"pagare", std::nullopt, Date{2025y, March, 12d}};
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(reminder_when_text(with_time), "martedì 14 ottobre alle 9:05");
        EXPECT_EQ(reminder_when_text(no_time), "mercoledì 12 marzo");
        EXPECT_EQ(reminder_confirmation(with_time), "Ok: martedì 14 ottobre alle 9:05 \u2014 chiamare Ferlini.");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(reminder_when_text(with_time), "Tuesday 14 October at 9:05");
    EXPECT_EQ(reminder_confirmation(no_time), "OK: Wednesday 12 March \u2014 pagare.");
}

TEST(FinishReminderText, TrimsMarksAndCuts) {
    EXPECT_EQ(finish_reminder_text("  pagare . "), "pagare");
    // Only marks and spaces leave an empty text, which is reported as nothing to do instead of
    // being returned as an empty string.
    EXPECT_EQ(finish_reminder_text(" .;! ").error(), IntentError::nothing_to_do());
    EXPECT_EQ(finish_reminder_text(std::string(350, 'a'))->size(), 300u);
}

}  // namespace
}  // namespace norvik::chat
