/*
 * Puts each row's values into the four locale variables, then checks the language detected from
 * the tag read back from them. The rows share one process environment, which keeps the last row's
 * values afterwards.
 */
#include <gtest/gtest.h>

#include "core/language.h"
#include "platform/system_language.h"

namespace norvik::platform {
namespace {

TEST(SystemUiLanguageTag, GlibOrderOfVariables) {
    struct Case { const char* language; const char* lc_all; const char* lc_messages; const char* lang; Language expected; };
    // Row three: LC_ALL en_US wins over two Italian values. German and C both end in English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "it_IT.UTF-8", Language::it},
        {nullptr, nullptr, "it_CH.UTF-8", "en_US.UTF-8", Language::it},
        {nullptr, "en_US.UTF-8", "it_IT.UTF-8", "it_IT.UTF-8", Language::en},
        {"it:en", "en_US.UTF-8", nullptr, "en_US.UTF-8", Language::it},
        {"", nullptr, nullptr, "it_IT.UTF-8", Language::it},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", Language::en},
        {nullptr, nullptr, nullptr, "C", Language::en},
        {nullptr, nullptr, nullptr, nullptr, Language::en},
    };
    for (const auto& c : cases) {
        // A null pointer unsets the variable, so no earlier row's value leaks in.
        const auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lc_all);
        set("LC_MESSAGES", c.lc_messages);
        set("LANG", c.lang);
        EXPECT_EQ(detect_ui_language(system_ui_language_tag()), c.expected) << system_ui_language_tag();
    }
}

}  // namespace
}  // namespace norvik::platform
