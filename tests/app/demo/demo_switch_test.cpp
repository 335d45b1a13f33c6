/*
 * Checks how the command line and an environment value decide whether the demo runs and in which
 * language, then how the folder of the demo's documents is remembered. The decision is a plain
 * function of its two inputs, so one table covers it without touching the real environment. The
 * remembered folder is state of the whole process, which is why a separate cell is tried first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo/demo_switch.h"
#include "core/demo_root.h"
#include "support/log_capture.h"

namespace norvik::app {
namespace {

using Args = std::vector<std::string_view>;
// No demo at all, as opposed to automatic, which means a demo whose language was not named.
constexpr std::optional<UiLanguage> kNoDemo = std::nullopt;

struct SwitchCase {
    const char* name;
    Args args;
    // nullopt is a variable that is not set, an empty text one that is set to nothing; both leave
    // the demo off.
    std::optional<std::string_view> env;
    std::optional<UiLanguage> want;
};

TEST(DemoSwitch, ArgumentsThenEnvironment) {
    // Kept in a named string declared before the table, since the table only holds a view of it.
    const std::string not_utf8 = "\xff\xfe";
    // An unknown code is treated differently by source: --demo=fr still starts the demo with
    // automatic, while the environment value fr starts nothing. Among arguments, ones that are no
    // switch are passed over and the first real switch decides.
    const SwitchCase cases[] = {
        {"nothing", {}, std::nullopt, kNoDemo},
        {"bare switch", {"--demo"}, std::nullopt, UiLanguage::automatic},
        {"english", {"--demo=en"}, std::nullopt, UiLanguage::en},
        {"capital IT", {"--demo=IT"}, std::nullopt, UiLanguage::it},
        {"blanks around the code", {"--demo= it "}, std::nullopt, UiLanguage::it},
        {"empty code", {"--demo="}, std::nullopt, UiLanguage::automatic},
        {"other code", {"--demo=fr"}, std::nullopt, UiLanguage::automatic},
        {"argument beats environment", {"--demo=en"}, "it", UiLanguage::en},
        {"bare switch beats environment", {"--demo"}, "en", UiLanguage::automatic},
        {"letter case is no switch", {"--DEMO"}, std::nullopt, kNoDemo},
        {"other letters are no switch", {"--demox"}, std::nullopt, kNoDemo},
        {"later switch still counts", {"--Demo", "--demos", "--demo"}, std::nullopt, UiLanguage::automatic},
        {"first deciding argument wins", {"x", "--demo=it", "--demo=en"}, std::nullopt, UiLanguage::it},
        {"env 1", {}, "1", UiLanguage::automatic},
        {"env TRUE with blanks", {}, "  TRUE\t", UiLanguage::automatic},
        {"env IT", {}, "IT", UiLanguage::it},
        {"env en", {}, "en", UiLanguage::en},
        {"env no-break spaces", {}, "\u00a0en\u2003", UiLanguage::en},
        {"env empty", {}, "", kNoDemo},
        {"env 0", {}, "0", kNoDemo},
        {"env false", {}, "false", kNoDemo},
        {"env yes", {}, "yes", kNoDemo},
        {"env fr", {}, "fr", kNoDemo},
        {"env not text", {}, not_utf8, kNoDemo},
        {"unrelated argument, env decides", {"--portable"}, "it", UiLanguage::it},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demo_mode_from(c.args, c.env), c.want) << c.name;
    }
}

// Blanks and letter case are ignored, but the code must match as a whole. Empty and unknown codes
// both give automatic, so the result alone cannot tell a caller whether a language was named.
TEST(DemoSwitch, ParseUiLanguage) {
    EXPECT_EQ(parse_ui_language(" It "), UiLanguage::it);
    EXPECT_EQ(parse_ui_language("EN"), UiLanguage::en);
    EXPECT_EQ(parse_ui_language(""), UiLanguage::automatic);
    EXPECT_EQ(parse_ui_language("ita"), UiLanguage::automatic);
}

TEST(DemoRoot, KeepsTheFirstValueAndWarnsOnASecond) {
    SetOncePath cell;
    EXPECT_FALSE(cell.get());
    EXPECT_TRUE(cell.set("/a"));
    EXPECT_FALSE(cell.set("/b"));
    EXPECT_EQ(cell.get(), std::filesystem::path("/a"));

    // The process-wide cell: one test sets it, since it never clears.
    test::LogCapture log({"norvik_lib::demo"});
    // Holds only while nothing earlier in this process has set the folder.
    EXPECT_FALSE(demo_documents_root());
    set_demo_documents_root("/demo/Documenti");
    // The second call changes nothing and leaves a warning as its only trace.
    set_demo_documents_root("/elsewhere");
    EXPECT_EQ(demo_documents_root(), std::filesystem::path("/demo/Documenti"));
    EXPECT_TRUE(log.contains("[warning][norvik_lib::demo] demo: cartella dei documenti già impostata")) << log.text();
}

}  // namespace
}  // namespace norvik::app
