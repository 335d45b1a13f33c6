/*
 * Checks how a typed message becomes a focus timer request, which length that request ends up with
 * and which sentence answers it. Messages go through cleaning and word splitting before detection,
 * while the table of durations calls the parser directly. The last test feeds the computed minutes
 * into the reply, so both steps have to agree on the length.
 */
#include <gtest/gtest.h>

#include "chat/intent/focus_request.h"
#include "chat/intent/message_text.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using K = FocusRequest::Kind;

// The cleaned text stays in a local because the words are views into it. The result carries only a
// kind and a number, so it can outlive both.
std::optional<FocusRequest> focus_of(std::string_view message) {
    const std::string t = clean_message(message);
    return is_focus_request(t, split_words(t));
}

TEST(IsFocusRequest, FocusWordAndStarterNeeded) {
    struct Case {
        const char* message;
        std::optional<FocusRequest> out;
    };
    // A focus word alone starts the configured length, but inside a question it gives nothing, and
    // "avvia" without a focus word gives nothing either. A stop word wins over an earlier start
    // word, as in "avvia il timer, anzi no, basta". With two numbers the first duration counts:
    // 25, not the 5 of the pause.
    for (const auto& c : std::initializer_list<Case>{
             {"ferma il timer", FocusRequest{K::Stop, 0}},
             {"avvia la concentrazione per un'ora e mezza", FocusRequest{K::StartMinutes, 90}},
             {"timer di 3 giorni", FocusRequest{K::StartConfigured, 0}},
             {"pomodoro", FocusRequest{K::StartConfigured, 0}},
             {"quanto dura un pomodoro", std::nullopt},
             {"avvia il timer, anzi no, basta", FocusRequest{K::Stop, 0}},
             {"focus 25 minuti poi 5 di pausa", FocusRequest{K::StartMinutes, 25}},
             {"avvia un pomodoro di 25 minuti", FocusRequest{K::StartMinutes, 25}},
             {"Ciao, start a focus session of half an hour", FocusRequest{K::StartMinutes, 30}},
             {"let's focus for an hour and a quarter", FocusRequest{K::StartMinutes, 75}},
             {"avvia la cena", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(focus_of(c.message), c.out) << c.message;
    }
}

TEST(ParseFocusRequest, DurationsAndClockTimes) {
    struct Case {
        const char* text;
        FocusRequest out;
    };
    // Hours and their remainder add up: "2 ore e 10" is 2 * 60 + 10 = 130. A bare number counts as
    // minutes, but one after "alle" is a clock time and is passed over. Zero minutes is skipped
    // too, so "0 minuti poi 20" gives 20.
    for (const auto& c : std::initializer_list<Case>{
             {"mezz'ora", {K::StartMinutes, 30}},
             {"half an hour", {K::StartMinutes, 30}},
             {"un'ora e mezza", {K::StartMinutes, 90}},
             {"an hour and a quarter", {K::StartMinutes, 75}},
             {"2 ore e 10", {K::StartMinutes, 130}},
             {"2 ore e un quarto", {K::StartMinutes, 135}},
             {"1 ora e una", {K::StartMinutes, 60}},
             {"25 min", {K::StartMinutes, 25}},
             {"per 90 secondi", {K::StartConfigured, 0}},
             {"pomodoro alle 10", {K::StartConfigured, 0}},
             {"focus 25", {K::StartMinutes, 25}},
             {"un pomodoro", {K::StartConfigured, 0}},
             {"0 minuti poi 20", {K::StartMinutes, 20}},
             {"timer fino alle 10 per 15 minuti", {K::StartMinutes, 15}},
         }) {
        const std::string normal = normalize_for_intent(c.text);
        EXPECT_EQ(parse_focus_request(split_words(normal), c.text), c.out) << c.text;
    }
}

TEST(FocusFromChat, LengthsAndReplies) {
    LanguageOverride it(Language::it);
    // The last argument tells whether a session is running; a stop request is answered differently
    // in the two cases.
    EXPECT_EQ(focus_reply({K::Stop, 0}, 0, false), "Non c'è nessuna concentrazione in corso.");
    EXPECT_EQ(focus_reply({K::Stop, 0}, 0, true), "Va bene, interrompo la concentrazione.");
    struct Case {
        FocusRequest request;
        std::uint32_t configured;
        std::uint32_t minutes;
        const char* reply;
    };
    // Lengths are held between 1 and 180: a configured 0 becomes 1, with the singular "minuto",
    // and a requested 500 becomes 180.
    for (const auto& c : std::initializer_list<Case>{
             {{K::StartConfigured, 0}, 25, 25, "Concentrazione: 25 minuti. Io leggo qui accanto."},
             {{K::StartConfigured, 0}, 0, 1, "Concentrazione: 1 minuto. Io leggo qui accanto."},
             {{K::StartMinutes, 500}, 25, 180, "Concentrazione: 180 minuti. Io leggo qui accanto."},
             {{K::StartMinutes, 40}, 25, 40, "Concentrazione: 40 minuti. Io leggo qui accanto."},
         }) {
        const std::uint32_t minutes = focus_minutes(c.request, c.configured);
        EXPECT_EQ(minutes, c.minutes) << c.request.minutes;
        EXPECT_EQ(focus_reply(c.request, minutes, false), c.reply);
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(focus_reply({K::StartMinutes, 180}, 180, false), "Focus: 180 minutes. I'll be reading right here.");
    EXPECT_EQ(focus_reply({K::Stop, 0}, 0, true), "All right, I'm stopping the focus session.");
}

}  // namespace
}  // namespace norvik::chat
