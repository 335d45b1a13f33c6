// Starts the real program without any display: the ways a start ends
// before it needs one, and the clear end when there is none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/socket_stand_in.h"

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
    // A parent id above the system's highest counts as ended; without a
    // journal there is nothing to clean and nothing is written.
    test::ChildProcess p({exe.string(), "--fine-sessione", "4294967295", "abc"}, fresh_user(t / "home"));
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

// A start that finds a copy running in its session but cannot reach it ends
// as a failed start: code 1, and the reason in words, in the user's
// language, on standard error and in the error file; a copy that is only busy
// is not sent to the system monitor.
TEST(Run, AStartThatCannotReachTheRunningCopyEndsWithTheReason) {
    struct Case {
        const char* name;
        std::string lang;
        std::optional<std::string> reply;  // the stand-in's at the copy's socket; none: no socket at all
        std::string message;
    };
    const std::string en = "Norvik won't start: a copy is already open but I can't reach it (";
    const std::string en_end = "). If you can't see it, end it in the system monitor and start Norvik again.";
    const Case cases[] = {
        {"no socket", "en_GB.UTF-8", std::nullopt, en + "it doesn't answer new starts" + en_end},
        {"a copy that never answers", "en_GB.UTF-8", "", en + "it didn't answer within 5 seconds" + en_end},
        {"another program answering", "it_IT.UTF-8", "ok\n",
         "Norvik non parte: una copia è già aperta ma non riesco a raggiungerla (a rispondere non è Norvik). Se non "
         "la vedi, chiudila dal monitor di sistema e riapri Norvik."},
        // Busy for the whole bound: it runs and is well, nothing to end.
        {"a copy busy with other starts", "en_GB.UTF-8", "norvik: occupata\n",
         "Norvik won't start: a copy is already open but it's busy with other starts: start Norvik again in a "
         "moment."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir t;
        const auto env = fresh_user(t / "home", c.lang);
        const fs::path session = t / "home/run" / ("norvik-" + std::to_string(::getuid()));
        fs::create_directories(session);
        fs::permissions(session, fs::perms::owner_all);
        // The running copy's lock, held here.
        test::write_file(session / "istanza.lock", "");
        const int held = ::open((session / "istanza.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::optional<test::SocketStandIn> copy;
        if (c.reply) copy.emplace(session / "istanza.sock", *c.reply);

        test::ChildProcess p({program().string()}, env);
        const auto code = p.wait(test::kStartLimit);
        copy.reset();
        ::close(held);
        ASSERT_EQ(code, 1) << p.stderr_text();
        EXPECT_NE(p.stderr_text().find("Norvik: " + c.message + "\n"), std::string::npos) << p.stderr_text();
        EXPECT_EQ(test::read_file(user_error_file(t / "home")), c.message + "\n");
    }
}

}  // namespace
}  // namespace norvik
