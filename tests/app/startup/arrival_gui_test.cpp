// The real program on the test display with a watched folder: a file that
// arrives there leads to the arrival question beside the pet, and every
// start-up step ran once, driven by the start-up task alone.
#include <algorithm>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process's windows titled exactly "Norvik" (the pet, its bubble and the
// question window), mapped or not.
int plain_titled_windows(const std::string& display, int pid) {
    const std::string ids = test::command_output("DISPLAY=" + display + " xdotool search --all --pid " +
                                                 std::to_string(pid) + " --name '^Norvik$'");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ArrivalOnDisplay, AFileInTheWatchedFolderBringsTheQuestionAndEachStepRanOnce) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-arrival-gui"};
    const fs::path home = t / "home";
    const fs::path watched = home / "Arrivi";
    fs::create_directories(watched);
    const fs::path data = home / ".local/share/com.quarnet.norvik";
    fs::create_directories(data);
    // A first start (the welcome is due) with the folder watched, and a pet
    // that never falls asleep: asleep it takes no notice, and whether it is
    // night or the pointer has rested must not decide the test.
    test::write_file(data / "config.json",
                     R"({"ui": {"welcome_done": false}, "pet": {"night_start": "00:00", "night_end": "00:00", )"
                     R"("sleep_idle_minutes": 0}, "watch": {"enabled": true, "folder": ")" +
                         watched.string() + R"("}})");

    test::ChildProcess p({test::program().string()}, test::fresh_user(home, "it_IT.UTF-8", display));
    const fs::path log = data / "logs/norvik.log";
    // Logged once the baseline (the look whose files are never offered) is
    // recorded: a file written after it is new to the watch.
    const std::string watching = "sorveglio " + watched.string();
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, watching); }, test::kStartLimit))
        << p.stderr_text() << test::read_file(log);
    const int before = plain_titled_windows(display, p.pid());

    test::write_file(watched / "fattura.pdf", "%PDF-1.4\n%%EOF\n");
    // The watch polls every 10 s and the batch waits 5 s of quiet.
    const bool asked = test::wait_until([&] { return plain_titled_windows(display, p.pid()) > before; },
                                        test::kStartLimit);
    EXPECT_TRUE(asked) << test::read_file(log);

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    // The whole run: one driver, so the watch started once, the welcome
    // opened once and the shortcut was registered once.
    const std::string text = test::read_file(log);
    EXPECT_TRUE(test::log_contains(log, "Norvik chiusa"));
    EXPECT_EQ(occurrences(text, "sorveglio "), 1u) << text;
    EXPECT_EQ(occurrences(text, "benvenuto aperto (primo avvio)"), 1u) << text;
    EXPECT_EQ(occurrences(text, "scorciatoia della chat: ") + occurrences(text, "non registrata: ") +
                  occurrences(text, "scorciatoia globale non disponibile"),
              1u)
        << text;
}

}  // namespace
}  // namespace norvik
