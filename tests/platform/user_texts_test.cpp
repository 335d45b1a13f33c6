// Errors of the platform that reach the user (a start that cannot go on)
// read in the UI language, with nothing of the other language inside.
#include <functional>

#include <gtest/gtest.h>

#include "core/language.h"
#include "platform/app_dirs.h"
#include "platform/display.h"
#include "settings/scoped_env.h"

namespace norvik::platform {
namespace {

// With HOME gone and no usable XDG folder or display, each of the three calls has to fail, and its
// whole message is compared, so one word in the wrong language is enough to fail.
TEST(PlatformUserTexts, ErrorsOfTheStartSpeakTheUiLanguage) {
    test::ScopedEnv home("HOME", std::nullopt);
    test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // A relative path is expected to count as naming no folder, just like an unset variable.
    test::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    test::ScopedEnv x11("DISPLAY", std::nullopt);
    // An empty value has to be reported as not set.
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    // Generic because the calls return different result types; an unexpected success becomes a
    // text that matches neither language.
    const auto error_of = [](const auto& result) { return result ? std::string("(no error)") : result.error(); };
    struct Case {
        const char* what;
        // The call is kept as a function, not as its result, so that the message is built anew
        // under each language chosen in the loop.
        std::function<std::string()> error;
        std::string it;
        std::string en;
    };
    const Case cases[] = {
        {"data folder", [&] { return error_of(app_data_dir()); }, "né XDG_DATA_HOME né HOME indicano una cartella",
         "neither XDG_DATA_HOME nor HOME names a folder"},
        {"cache folder", [&] { return error_of(app_cache_dir()); }, "né XDG_CACHE_HOME né HOME indicano una cartella",
         "neither XDG_CACHE_HOME nor HOME names a folder"},
        {"display", [&] { return error_of(open_display()); },
         "non c'è uno schermo su cui mostrarsi (né DISPLAY né WAYLAND_DISPLAY sono impostate): avviala dal desktop "
         "di una sessione grafica.",
         "there is no screen to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set): start it from the desktop "
         "of a graphical session."},
    };
    for (const auto& c : cases) {
        for (const auto lang : {Language::it, Language::en}) {
            // Has to be alive while c.error() runs, and ends with each turn of the loop.
            LanguageOverride in(lang);
            EXPECT_EQ(c.error(), lang == Language::it ? c.it : c.en) << c.what;
        }
    }
}

}  // namespace
}  // namespace norvik::platform
