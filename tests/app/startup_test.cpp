#include <gtest/gtest.h>

#include "app/startup.h"

namespace norvik::app {
namespace {

TEST(JoinedWarnings, OnlyWarningsEachAfterABlankLine) {
    using L = StartupNotice::Level;
    EXPECT_EQ(joined_warnings({}), "");
    EXPECT_EQ(joined_warnings({{L::information, "info"}}), "");
    EXPECT_EQ(joined_warnings({{L::warning, "a"}, {L::information, "i"}, {L::warning, "b"}}), "\n\na\n\nb");
}

// A warning goes to the log in Italian, and to a user who reads a failed
// start's message in the UI language, with the same values filled in.
TEST(StartupWarning, ItalianForTheLogTheUiLanguageForTheUser) {
    constexpr BiText text{"istanza unica non garantita ({}): {}", "single instance not guaranteed ({}): {}"};
    for (const auto& [lang, shown] : {std::pair{Language::it, "istanza unica non garantita (/d): busy"},
                                      std::pair{Language::en, "single instance not guaranteed (/d): busy"}}) {
        LanguageOverride in(lang);
        const StartupNotice w = startup_warning(text, {"/d", "busy"});
        EXPECT_EQ(w.level, StartupNotice::Level::warning);
        EXPECT_EQ(w.text, "istanza unica non garantita (/d): busy");
        EXPECT_EQ(joined_warnings({w}), std::string("\n\n") + shown);
    }
}

}  // namespace
}  // namespace norvik::app
