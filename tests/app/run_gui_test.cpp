// The real program on the test display: the pet and bubble windows exist
// from the start, hidden, and a portable run keeps its web data at home.
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

TEST(RunOnDisplay, PortableRunMakesItsWindowsHiddenAndKeepsWebDataInItsFolder) {
    const char* display = std::getenv("NORVIK_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "NORVIK_TEST_DISPLAY not set";
    test::TempDir t;
    const auto usb = t / "usb";
    fs::create_directories(usb);
    fs::copy_file(std::getenv("NORVIK_EXE"), usb / "norvik");
    test::write_file(usb / "Norvik.portable", "");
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
    // The pet and its bubble, made at start and hidden.
    ASSERT_TRUE(test::wait_until([&] { return titled_windows(display, p.pid(), false) == 2; }, 10s))
        << titled_windows(display, p.pid(), false);
    EXPECT_EQ(titled_windows(display, p.pid(), true), 0);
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

}  // namespace
}  // namespace norvik
