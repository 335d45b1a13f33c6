// Starts the real program without any display: the ways a start ends
// before it needs one, and the clear end when there is none.
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fresh_user;
using test::portable_copy;
using test::program;

fs::path user_error_file(const fs::path& home) {
    return home / "run" / ("norvik-" + std::to_string(::getuid())) / "norvik-errore-avvio.txt";
}

TEST(Run, EndOfSessionModeEndsAtOnceWithoutTouchingTheFolder) {
    test::TempDir t;
    const auto exe = portable_copy(t / "usb");
    test::ChildProcess p({exe.string(), "--fine-sessione", "1", "abc"}, fresh_user(t / "home"));
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_FALSE(fs::exists(t / "usb/data"));
}

TEST(Run, UnwritablePortableFolderIsFatalWithoutErrorFile) {
    test::TempDir t;
    const auto exe = portable_copy(t / "usb");
    test::write_file(t / "usb/data", "a file where the data folder should be");
    test::ChildProcess p({exe.string()}, fresh_user(t / "home", "en_GB.UTF-8"));
    EXPECT_EQ(p.wait(test::kStartLimit), 1);
    const auto err = p.stderr_text();
    EXPECT_NE(err.find("Norvik: Norvik is in portable mode but can't write to " + (t / "usb/data").string()),
              std::string::npos) << err;
    EXPECT_NE(err.find("\n\nRemove the write protection"), std::string::npos);
    EXPECT_FALSE(fs::exists(user_error_file(t / "home")));
}

// Nothing can be shown, so nothing runs: the start ends with code 1 and says
// why on standard error and in the start-up error file, in the user's language.
TEST(Run, WithoutADisplayTheStartEndsWithAClearMessage) {
    struct Case {
        const char* name;
        bool portable;
        std::optional<std::string> display;
        std::string lang;
        std::string message;  // the start of what the user reads
    };
    const Case cases[] = {
        {"installed, Italian", false, std::nullopt, "it_IT.UTF-8",
         "Norvik non parte: non c'è uno schermo su cui mostrarsi (né DISPLAY né WAYLAND_DISPLAY sono impostate)"},
        {"installed, English", false, std::nullopt, "en_GB.UTF-8",
         "Norvik won't start: there is no screen to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {"portable, German system", true, std::nullopt, "de_DE.UTF-8",
         "Norvik won't start: there is no screen to show it on"},
        {"a display that does not answer", false, ":64999", "it_IT.UTF-8",
         "Norvik non parte: lo schermo :64999 non si apre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir t;
        fs::create_directories(t / "home/run");
        const fs::path exe = c.portable ? portable_copy(t / "usb") : program();
        auto env = fresh_user(t / "home", c.lang);
        env["DISPLAY"] = c.display;
        test::ChildProcess p({exe.string()}, env);
        ASSERT_EQ(p.wait(test::kStartLimit), 1) << p.stderr_text();
        const std::string err = p.stderr_text();
        const auto at = err.find("Norvik: " + c.message);
        ASSERT_NE(at, std::string::npos) << err;
        const fs::path error_file =
            c.portable ? t / "usb/data/logs/norvik-errore-avvio.txt" : user_error_file(t / "home");
        const std::string shown = err.substr(at + 8, err.find('\n', at) - at - 8);
        EXPECT_EQ(test::read_file(error_file), shown + "\n");
        // Nothing was started or written as if the run had gone on.
        EXPECT_FALSE(fs::exists(t / "home/.local/share/com.quarnet.norvik/logs/norvik.log"));
        EXPECT_FALSE(fs::exists(t / "usb/data/logs/norvik.log"));
    }
}

}  // namespace
}  // namespace norvik
