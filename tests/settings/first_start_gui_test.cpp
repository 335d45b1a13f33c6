// The real program's first start on the test display opens the welcome; a
// start after the welcome was finished does not.
#include <csignal>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// The id of a mapped window of the process whose title is exactly `title`,
// or "". The title is compared here: xdotool's name search also matches
// other properties, and required with --all it matched no window titled
// "Benvenuto – Norvik".
std::string shown_window(const std::string& display, int pid, const std::string& title) {
    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    const std::string ids = command_output(xdo + "search --all --onlyvisible --pid " + std::to_string(pid));
    std::size_t start = 0;
    for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
        const std::string id = ids.substr(start, end - start);
        if (command_output(xdo + "getwindowname " + id) == title + "\n") return id;
    }
    return {};
}

// Pixels of the pet's orange fur in the top left corner of a window, where
// the welcome draws the pet's picture.
int fur_pixels(const std::string& display, const std::string& id) {
    const std::string dump = command_output("xwd -silent -display " + display + " -id " + id +
                                            " | convert xwd:- -crop 140x120+0+0 +repage -depth 8 txt:- 2>/dev/null");
    int count = 0;
    std::size_t at = 0;
    while ((at = dump.find(": (", at)) != std::string::npos) {
        at += 3;
        int r = 0, g = 0, b = 0;
        if (std::sscanf(dump.c_str() + at, "%d,%d,%d", &r, &g, &b) == 3 && r > 180 && g > 60 && g < 150 && b < 100) {
            ++count;
        }
    }
    return count;
}

bool window_shown(const std::string& display, int pid, const std::string& title) {
    return !shown_window(display, pid, title).empty();
}

TEST(FirstStart, TheWelcomeOpensOnTheFirstStartOnly) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-first-start"};
    const auto home = t / "home";
    const auto data = home / ".local/share/com.quarnet.norvik";
    const auto log = data / "logs/norvik.log";
    {
        test::ChildProcess p({test::program().string()}, test::fresh_user(home, "it_IT.UTF-8", display));
        ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "benvenuto aperto (primo avvio)"); },
                                     test::kStartLimit))
            << p.stderr_text() << test::read_file(log);
        // xdotool's search ends with BadWindow, naming nothing, when a window
        // of the program goes while it looks: the id is taken once a search
        // has found it.
        std::string id;
        ASSERT_TRUE(test::wait_until([&] { id = shown_window(display, p.pid(), "Benvenuto – Norvik");
                                           return !id.empty(); },
                                     test::kStartLimit));
        // 560 × 680 on a display at scale 1.
        const std::string geometry = command_output("DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id);
        EXPECT_NE(geometry.find("WIDTH=560\n"), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("HEIGHT=680\n"), std::string::npos) << geometry;
        // The page is drawn, the pet's picture in its header.
        EXPECT_TRUE(test::wait_until([&] { return fur_pixels(display, id) > 100; }, test::kStartLimit))
            << fur_pixels(display, id);
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait(test::kStartLimit), 0);
    }
    // The welcome was finished (as its last step records it): no welcome now.
    const fs::path config = data / "config.json";
    auto settings = deserialize_config(test::read_file(config));
    ASSERT_TRUE(settings) << test::read_file(config);
    EXPECT_EQ(settings->ui.welcome_done, false);
    settings->ui.welcome_done = true;
    settings->hardware.model_proposed = true;
    ASSERT_TRUE(save_config(config, *settings));
    test::ChildProcess again({test::program().string()}, test::fresh_user(home, "it_IT.UTF-8", display));
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(log).find("avviata", test::read_file(log).find("Norvik chiusa")) !=
                                              std::string::npos; },
                                 test::kStartLimit))
        << again.stderr_text();
    // The pet shows, and the start's check goes past the welcome to the model
    // file (missing here: its download is started); the welcome never shows.
    EXPECT_TRUE(test::wait_until([&] { return window_shown(display, again.pid(), "Norvik"); }, test::kStartLimit));
    EXPECT_TRUE(test::wait_until([&] { const std::string text = test::read_file(log);
                                       return text.find("download del modello", text.find("Norvik chiusa")) != std::string::npos; },
                                 test::kStartLimit));
    EXPECT_FALSE(window_shown(display, again.pid(), "Benvenuto – Norvik"));
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(test::kStartLimit), 0);
    const std::string text = test::read_file(log);
    EXPECT_EQ(text.find("benvenuto aperto (primo avvio)"), text.rfind("benvenuto aperto (primo avvio)"));
}

}  // namespace
}  // namespace norvik
