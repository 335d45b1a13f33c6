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

int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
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
    const std::string search = "DISPLAY=" + std::string(display) + " xdotool search --pid " + std::to_string(p.pid()) +
                               " --name '^Norvik$'";
    ASSERT_TRUE(test::wait_until([&] { return count_lines(command_output(search)) == 2; }, 10s))
        << command_output(search);
    const std::string visible = "DISPLAY=" + std::string(display) + " xdotool search --onlyvisible --pid " +
                                std::to_string(p.pid()) + " --name '^Norvik$'";
    EXPECT_EQ(count_lines(command_output(visible)), 0);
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
