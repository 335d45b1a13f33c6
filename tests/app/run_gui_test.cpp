// The real program on the test display: the pet and bubble windows exist
// from the start, hidden, and a portable run keeps its web data at home.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// Windows of the process titled exactly "Norvik" (mapped or not, or only
// the mapped ones).
int titled_windows(const std::string& display, int pid, bool only_visible) {
    const std::string prefix = "DISPLAY=" + display + " xdotool ";
    const std::string ids = command_output(prefix + "search " + (only_visible ? "--onlyvisible " : "") + "--pid " +
                                           std::to_string(pid) + " --name Norvik");
    int n = 0;
    std::size_t start = 0;
    for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
        n += command_output(prefix + "getwindowname " + ids.substr(start, end - start)) == "Norvik\n";
    }
    return n;
}

// A copy of the program in its own folder with the portable marker beside it.
fs::path portable_copy(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(std::getenv("NORVIK_EXE"), folder / "norvik");
    test::write_file(folder / "Norvik.portable", "");
    return folder;
}

TEST(RunOnDisplay, PortableRunMakesItsWindowsHiddenAndKeepsWebDataInItsFolder) {
    const char* display = std::getenv("NORVIK_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "NORVIK_TEST_DISPLAY not set";
    test::TempDir t;
    const auto usb = portable_copy(t / "usb");
    const auto home = t / "home";
    test::ChildProcess p({(usb / "norvik").string()},
                         {{"HOME", home.string()},
                          {"XDG_DATA_HOME", (home / ".local/share").string()},
                          {"XDG_CONFIG_HOME", (home / ".config").string()},
                          {"XDG_CACHE_HOME", (home / ".cache").string()},
                          {"DISPLAY", display},
                          {"LANG", "it_IT.UTF-8"}});
    const auto log = usb / "data/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(log).find("avviata in modalità portatile") !=
                                              std::string::npos; }, 20s))
        << p.stderr_text();
    // The pet and its bubble, made at start; once the setup step is done the
    // pet shows, its bubble stays hidden.
    ASSERT_TRUE(test::wait_until([&] { return titled_windows(display, p.pid(), false) == 2; }, 10s))
        << titled_windows(display, p.pid(), false);
    EXPECT_TRUE(test::wait_until([&] { return titled_windows(display, p.pid(), true) == 1; }, 20s))
        << titled_windows(display, p.pid(), true);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
    EXPECT_NE(test::read_file(log).find("Norvik chiusa"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(usb / "data/webview"));
    EXPECT_TRUE(fs::is_directory(usb / "data/cache"));
    // Nothing of the web engine in the user's own folders.
    for (auto dir : {".local/share", ".cache", ".config"}) {
        if (!fs::exists(home / dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(home / dir)) {
            ADD_FAILURE() << "left behind: " << e.path();
        }
    }
}

// A start that must stop shows its message in a box above everything and
// ends when the user closes it.
TEST(RunOnDisplay, StartMessagesAppearInABoxAndEndTheProcessWhenClosed) {
    const char* display = std::getenv("NORVIK_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "NORVIK_TEST_DISPLAY not set";
    test::TempDir t;
    const auto usb = portable_copy(t / "usb");
    const std::map<std::string, std::optional<std::string>> env{
        {"HOME", (t / "home").string()}, {"DISPLAY", display}, {"LANG", "en_US.UTF-8"},
        {"XDG_RUNTIME_DIR", (t / "run").string()}};

    const auto close_box_of = [&](const test::ChildProcess& p) {
        // The box is a window of that process titled "Norvik" and mapped.
        const bool shown = test::wait_until([&] { return titled_windows(display, p.pid(), true) == 1; }, 20s);
        const std::string xdo = std::string("DISPLAY=") + display + " xdotool ";
        const std::string ids =
            command_output(xdo + "search --onlyvisible --pid " + std::to_string(p.pid()) + " --name '^Norvik$'");
        const std::string box = ids.substr(0, ids.find('\n'));
        command_output(xdo + "windowactivate --sync " + box + " key --clearmodifiers Return");
        return shown;
    };

    // Fatal: the data folder cannot be written.
    test::write_file(usb / "data", "a file in the way");
    test::ChildProcess fatal({(usb / "norvik").string()}, env);
    EXPECT_TRUE(close_box_of(fatal));
    EXPECT_EQ(fatal.wait(20s), 1);
    EXPECT_NE(fatal.stderr_text().find("Norvik is in portable mode but can't write to"), std::string::npos);

    // Not fatal: the folder is already in use by another start.
    fs::remove(usb / "data");
    test::ChildProcess first({(usb / "norvik").string()}, env);
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(usb / "data/logs/norvik.log").find("avviata") !=
                                              std::string::npos; }, 20s));
    test::ChildProcess second({(usb / "norvik").string()}, env);
    EXPECT_TRUE(close_box_of(second));
    EXPECT_EQ(second.wait(20s), 0);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(20s), 0);
}

}  // namespace
}  // namespace norvik
