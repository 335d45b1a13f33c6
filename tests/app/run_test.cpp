// Starts the real program the way a user does, in portable and installed layouts.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path program() { return std::getenv("NORVIK_EXE"); }

// Environment of a user with nothing set up: no display, home and XDG folders in `home`.
std::map<std::string, std::optional<std::string>> fresh_user(const fs::path& home, const char* lang = "it_IT.UTF-8") {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LANGUAGE", std::nullopt},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", lang}};
}

// A copy of the program in its own folder, with the portable marker beside it.
fs::path portable_copy(const fs::path& dir) {
    fs::create_directories(dir);
    const auto exe = dir / "norvik";
    fs::copy_file(program(), exe);
    test::write_file(dir / "Norvik.portable", "");
    return exe;
}

bool log_contains(const fs::path& log, const std::string& text) {
    return test::read_file(log).find(text) != std::string::npos;
}

TEST(Run, EndOfSessionModeEndsAtOnceWithoutTouchingTheFolder) {
    test::TempDir t;
    const auto exe = portable_copy(t / "usb");
    test::ChildProcess p({exe.string(), "--fine-sessione", "1", "abc"}, fresh_user(t / "home"));
    EXPECT_EQ(p.wait(10s), 0);
    EXPECT_FALSE(fs::exists(t / "usb/data"));
}

TEST(Run, PortableRunStartsLogsAndExitsInOrderOnSignals) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        test::TempDir t;
        const auto exe = portable_copy(t / "usb");
        test::write_file(t / "usb/data/norvik.lock", "keep me");
        test::ChildProcess p({exe.string()}, fresh_user(t / "home"));
        const auto log = t / "usb/data/logs/norvik.log";
        ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata in modalità portatile"); }, 10s))
            << p.stderr_text();
        p.signal(sig);
        EXPECT_EQ(p.wait(10s), 0) << sig;
        EXPECT_TRUE(log_contains(log, "Norvik chiusa")) << sig;
        EXPECT_TRUE(log_contains(log, "dati in " + (t / "usb/data").string()));
        EXPECT_EQ(test::read_file(t / "usb/data/norvik.lock"), "keep me");
        // A portable run leaves nothing in the user's folders.
        EXPECT_FALSE(fs::exists(t / "home/.local/share/com.quarnet.norvik"));
    }
}

TEST(Run, SecondStartFromTheSameFolderShowsTheBoxAndExitsZero) {
    test::TempDir t;
    const auto exe = portable_copy(t / "usb");
    const auto log = t / "usb/data/logs/norvik.log";
    test::ChildProcess first({exe.string()}, fresh_user(t / "home"));
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata"); }, 10s));
    for (const auto& [lang, text] : {std::pair{"it_IT.UTF-8", "Norvik è già aperta da questa cartella"},
                                     std::pair{"de_DE.UTF-8", "Norvik is already open from this folder"}}) {
        test::ChildProcess second({exe.string()}, fresh_user(t / "home", lang));
        EXPECT_EQ(second.wait(10s), 0);
        EXPECT_NE(second.stderr_text().find(std::string("Norvik: ") + text), std::string::npos)
            << second.stderr_text();
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(10s), 0);
    // The first run is untouched and its log has one start only.
    const auto text = test::read_file(log);
    EXPECT_EQ(text.find("avviata"), text.rfind("avviata"));
}

TEST(Run, UnwritablePortableFolderIsFatalWithoutErrorFile) {
    test::TempDir t;
    const auto exe = portable_copy(t / "usb");
    test::write_file(t / "usb/data", "a file where the data folder should be");
    test::ChildProcess p({exe.string()}, fresh_user(t / "home", "en_GB.UTF-8"));
    EXPECT_EQ(p.wait(10s), 1);
    const auto err = p.stderr_text();
    EXPECT_NE(err.find("Norvik: Norvik is in portable mode but can't write to " + (t / "usb/data").string()),
              std::string::npos) << err;
    EXPECT_NE(err.find("\n\nRemove the write protection"), std::string::npos);
    EXPECT_FALSE(fs::exists(t / ("home/run/norvik-" + std::to_string(::getuid())) / "norvik-errore-avvio.txt"));
}

TEST(Run, InstalledRunUsesTheUserDataFolder) {
    test::TempDir t;
    test::ChildProcess p({program().string()}, fresh_user(t / "home"));
    const auto data = t / "home/.local/share/com.quarnet.norvik";
    const auto log = data / "logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata in modalità normale"); }, 10s))
        << p.stderr_text();
    EXPECT_TRUE(fs::is_directory(data / "models"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
    EXPECT_TRUE(log_contains(log, "Norvik chiusa"));
}

TEST(Run, ForeignLocaleSpeaksEnglishAndSaysSoInTheLog) {
    test::TempDir t;
    test::ChildProcess p({program().string()}, fresh_user(t / "home", "de_DE.UTF-8"));
    const auto log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "parlo inglese"); }, 10s)) << p.stderr_text();
    EXPECT_TRUE(log_contains(log, "[INFO][norvik_lib] lingua di sistema de_DE.UTF-8"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
}

TEST(Run, SecondInstalledStartWakesTheFirstAndEnds) {
    test::TempDir t;
    std::filesystem::create_directories(t / "home/run");
    const auto log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
    test::ChildProcess first({program().string()}, fresh_user(t / "home"));
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata in modalità normale"); }, 10s))
        << first.stderr_text();
    test::ChildProcess second({program().string()}, fresh_user(t / "home"));
    EXPECT_EQ(second.wait(10s), 0) << second.stderr_text();
    EXPECT_TRUE(test::wait_until([&] { return log_contains(log, "Norvik avviata di nuovo"); }, 10s));
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(10s), 0);
    const auto text = test::read_file(log);
    EXPECT_EQ(text.find("avviata in modalità"), text.rfind("avviata in modalità"));
    // Once the first has ended, a new start is a first start again.
    test::ChildProcess third({program().string()}, fresh_user(t / "home"));
    ASSERT_TRUE(test::wait_until([&] {
        const auto t2 = test::read_file(log);
        return t2.find("avviata in modalità") != t2.rfind("avviata in modalità");
    }, 10s)) << third.stderr_text();
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(10s), 0);
}

TEST(Run, WithoutAnyDisplayTheRunSaysSoAndGoesOn) {
    test::TempDir t;
    test::ChildProcess p({program().string()}, fresh_user(t / "home"));
    const auto log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "nessuno schermo: Norvik gira senza finestre"); }, 10s))
        << p.stderr_text();
    EXPECT_TRUE(log_contains(log, "pagine disegnate da WebKitGTK"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
}

TEST(Run, UnwritableDataFolderEndsWithAClearError) {
    test::TempDir t;
    auto env = fresh_user(t / "home");
    test::write_file(t / "blocker", "x");
    env["XDG_DATA_HOME"] = (t / "blocker").string();
    test::ChildProcess p({program().string()}, env);
    EXPECT_EQ(p.wait(10s), 1);
    EXPECT_NE(p.stderr_text().find((t / "blocker/com.quarnet.norvik").string()), std::string::npos)
        << p.stderr_text();
}

}  // namespace
}  // namespace norvik
