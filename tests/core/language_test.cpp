/*
 * Checks how a language tag maps to a Language, and how the UI and folder languages combine with a
 * LanguageOverride. The setters leave state behind that outlives a test, so each CurrentLanguage
 * test sets both languages before it reads them. An override covers that state for one thread and
 * one scope.
 */
#include <thread>

#include <gtest/gtest.h>

#include "core/language.h"

namespace norvik {
namespace {

TEST(DetectUiLanguage, FirstSubtagDecides) {
    struct Case { const char* tag; Language expected; };
    // Only the text before the first '-', '_', '.' or '@' counts, trimmed and in either case:
    // "It_CH" gives Italian, while "ita" and "it1" are whole other subtags and fall to English.
    const Case cases[] = {
        {"it", Language::it},        {"IT", Language::it},         {"  it  ", Language::it},
        {"it-IT", Language::it},     {"It_CH", Language::it},      {"it.UTF-8", Language::it},
        {"it_IT.UTF-8@euro", Language::it}, {"IT_it", Language::it}, {"it@euro", Language::it},
        {"", Language::en},          {"ita", Language::en},        {"en-US", Language::en},
        {"i", Language::en},         {"it1", Language::en},        {"ital", Language::en},
        {"de_DE.UTF-8", Language::en}, {"fr", Language::en},       {"C", Language::en},
        {"POSIX", Language::en},     {"C.UTF-8", Language::en},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_ui_language(c.tag), c.expected) << '"' << c.tag << '"';
}

TEST(CurrentLanguage, OverrideIsPerThreadAndRestored) {
    set_ui_language(Language::it);
    set_folder_language(Language::it);
    {
        LanguageOverride english(Language::en);
        EXPECT_EQ(current_language(), Language::en);
        EXPECT_EQ(current_folder_language(), Language::en);
        // Starts as the override's own value, so only a real read of Italian in the thread can
        // pass.
        Language seen_elsewhere = Language::en;
        std::thread([&] { seen_elsewhere = current_language(); }).join();
        EXPECT_EQ(seen_elsewhere, Language::it);
        {
            // An empty override does not inherit the English around it: the UI language shows
            // through until this scope ends.
            LanguageOverride none(std::nullopt);
            EXPECT_EQ(current_language(), Language::it);
        }
        EXPECT_EQ(current_language(), Language::en);
    }
    EXPECT_EQ(current_language(), Language::it);
}

TEST(CurrentLanguage, FolderLanguageStaysWhenUiLanguageChanges) {
    set_folder_language(Language::it);
    set_ui_language(Language::it);
    set_ui_language(Language::en);
    EXPECT_EQ(current_language(), Language::en);
    EXPECT_EQ(current_folder_language(), Language::it);
    constexpr BiText folder{"Fatture", "Invoices"};
    EXPECT_EQ(folder.pick(), "Invoices");
    EXPECT_EQ(folder.pick_folder(), "Fatture");
}

}  // namespace
}  // namespace norvik
