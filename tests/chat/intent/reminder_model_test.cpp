/*
 * Checks both ends of the reminder fallback without a model: reading a reply into a request, and
 * building the question with its table of days. The reader does not rely on the schema having been
 * followed, so it validates date, time and text again and names the part that failed. The table
 * pairs each day's spoken name with its ISO date, so a weekday in the message can be looked up
 * instead of calculated.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/chat_print.h"
#include "chat/intent/model/model_requests.h"
#include "chat/intent/reminder_model.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

// A fixed day keeps the results independent of the clock; dates before it count as past.
constexpr Date kModelToday{2026y, March, 10d};

TEST(ParseModelReminder, ReadsTheObjectAroundProse) {
    const auto r = parse_model_reminder(R"(Ecco: {"data":"2026-03-12","ora":"09:00","testo":"chiamare Ferlini"} fine)", kModelToday);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, (ReminderRequest{"chiamare Ferlini", TimeOfDay{9, 0}, Date{2026y, March, 12d}}));
}

TEST(ParseModelReminder, TimeForms) {
    // A missing key, null, an empty string and the word "null" in quotes all mean no time. "9:00"
    // is read too, although the schema's pattern asks for two digits.
    const std::pair<const char*, std::optional<TimeOfDay>> no_error[] = {
        {R"({"data":"2026-03-12","ora":null,"testo":"x"})", std::nullopt},
        {R"({"data":"2026-03-12","ora":"","testo":"x"})", std::nullopt},
        {R"({"data":"2026-03-12","ora":"  null ","testo":"x"})", std::nullopt},
        {R"({"data":"2026-03-12","testo":"x"})", std::nullopt},
        {R"({"data":"2026-03-12","ora":"9:00","testo":"x"})", TimeOfDay{9, 0}},
    };
    for (const auto& [reply, time] : no_error) {
        const auto r = parse_model_reminder(reply, kModelToday);
        ASSERT_TRUE(r) << reply;
        EXPECT_EQ(r->time, time) << reply;
    }
}

TEST(ParseModelReminder, RefusedAnswers) {
    // A wrong time is quoted in the error, even when it is a number or an array, while a wrong
    // date gets one fixed text. 30 February has the right shape but does not exist. The array has
    // no braces, so no object is found, and a text of blanks and a full stop trims to nothing.
    const std::pair<std::string, IntentError> cases[] = {
        {"", IntentError::nothing_to_do()},
        {"nessun JSON", IntentError::invalid_reply("niente JSON")},
        {R"({"data":"2026-03-12","ora":"25:00","testo":"x"})", IntentError::invalid_reply("ora non valida: 25:00")},
        {R"({"data":"2026-03-12","ora":9,"testo":"x"})", IntentError::invalid_reply("ora non valida: 9")},
        {R"({"data":"2026-03-12","ora":[1],"testo":"x"})", IntentError::invalid_reply("ora non valida: [1]")},
        {R"({"data":"12/03/2026","ora":null,"testo":"x"})", IntentError::invalid_reply("data non valida")},
        {R"({"data":20260312,"ora":null,"testo":"x"})", IntentError::invalid_reply("data non valida")},
        {R"({"data":"2026-02-30","ora":null,"testo":"x"})", IntentError::invalid_reply("data non valida")},
        {R"({"data":"10000-01-01","ora":null,"testo":"x"})", IntentError::invalid_reply("data non valida")},
        {R"({"ora":null,"testo":"x"})", IntentError::invalid_reply("data non valida")},
        {R"(["2026-03-12"])", IntentError::invalid_reply("niente JSON")},
        {R"({"data":"2026-03-12","ora":null,"testo":"  . "})", IntentError::nothing_to_do()},
        {R"({"data":"2026-03-12","ora":null,"testo":7})", IntentError::nothing_to_do()},
        {R"({"data":"2026-03-09","ora":null,"testo":"x"})", IntentError::past_date()},
    };
    for (const auto& [reply, error] : cases) {
        const auto r = parse_model_reminder(reply, kModelToday);
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error(), error) << reply;
    }
    // The date equals today and is accepted, so only earlier days are past. The 400 letters are
    // cut to 300 rather than refused.
    const auto long_text = parse_model_reminder(R"({"data":"2026-03-10","ora":null,"testo":")" + std::string(400, 'y') + "\"}", kModelToday);
    ASSERT_TRUE(long_text);
    EXPECT_EQ(long_text->text.size(), 300u);
}

TEST(AskModelForReminder, CalendarOfFourteenDaysInTheUiLanguage) {
    LanguageOverride it(Language::it);
    // Starting on 31 December makes the table cross into a new year: fourteen days counting today
    // end on 13 January 2026.
    const auto body = ask_model_for_reminder("ricordami venerdì prossimo di pagare", Date{2025y, December, 31d});
    EXPECT_EQ(body["max_tokens"], 120);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "promemoria");
    const auto& schema = body["response_format"]["json_schema"]["schema"];
    EXPECT_EQ(schema["required"], nlohmann::json({"data", "ora", "testo"}));
    // The pattern still lets "25:00" through, since it limits each digit separately; the parser
    // has to refuse that hour itself.
    EXPECT_EQ(schema["properties"]["ora"]["pattern"], "^[0-2][0-9]:[0-5][0-9]$");
    EXPECT_EQ(schema["properties"]["testo"]["maxLength"], 300);
    EXPECT_EQ(schema["properties"]["data"]["format"], "date");
    EXPECT_EQ(body["messages"][1]["content"], "ricordami venerdì prossimo di pagare");
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_TRUE(prompt.starts_with("Estrai un promemoria dalla frase dell'utente e rispondi solo con il JSON.\n- data:"));
    const auto table = prompt.find("\n\nTabella dei giorni:\nmercoledì 31 dicembre 2025 = 2025-12-31\ngiovedì 1 gennaio 2026 = 2026-01-01\n");
    EXPECT_NE(table, std::string::npos);
    EXPECT_TRUE(prompt.ends_with("martedì 13 gennaio 2026 = 2026-01-13"));
    // Six breaks come before the first row, three of them around the table's heading, and fourteen
    // rows need 13 breaks between them. A trailing newline would make the count wrong.
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 6 + 13);

    LanguageOverride en(Language::en);
    const std::string english = ask_model_for_reminder("x", kModelToday)["messages"][0]["content"];
    // Day and month names follow the interface language, while the date after the equals sign
    // keeps its ISO form.
    EXPECT_NE(english.find("\nTable of days:\nTuesday 10 March 2026 = 2026-03-10\n"), std::string::npos);
}

}  // namespace
}  // namespace norvik::chat
