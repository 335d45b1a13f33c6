// A program that holds the keyboard as Norvik does, for tests that stop it:
//   keyboard_probe catch <ms>     holds it at once, as a confirmed double
//                                 click on the pet does, and says "held";
//                                 a first try that finds no helper ready
//                                 says "not yet: " and why, and it tries on
//   keyboard_probe shortcut <ms>  takes Ctrl+Alt+F as the chat shortcut, says
//                                 "ready", then "press" (keeping the hold
//                                 the press came with, as the bar on its way
//                                 does; "press late" when it has ended
//                                 already) and "release" as they come
//   keyboard_probe end <ms>       as catch, then lets go and ends, its
//                                 helper ending and started again meanwhile
// on standard error, one line each, then waits to be ended (but for end).
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/keyboard_catch.h"

namespace {

void say(const char* line) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// The running keyboard helpers this program started.
std::vector<pid_t> live_helpers() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = 0;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(norvik-keys)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid() && state != 'Z') found.push_back(pid);
    }
    return found;
}

// A part of the program's end, made just after the keyboard helper's keeper
// and so put away just before it, during which the helper ends and another
// comes: it returns once the keeper has started the new one (or, should
// nothing start it any more, after a while).
struct HelperEndsOnTheWayOut {
    ~HelperEndsOnTheWayOut() {
        const auto ended = live_helpers();
        for (const pid_t pid : ended) ::kill(pid, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const auto now = live_helpers();
            if (std::ranges::any_of(now, [&](pid_t p) { return std::ranges::find(ended, p) == ended.end(); })) return;
            g_usleep(10'000);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace norvik::platform;
    if (argc != 3) return 2;
    const std::string_view mode = argv[1];
    const std::string_view ms_text = argv[2];
    int ms = 0;
    if (std::from_chars(ms_text.data(), ms_text.data() + ms_text.size(), ms).ec != std::errc{} || ms <= 0) return 2;
    const std::chrono::milliseconds longest{ms};
    // The keyboard helper starts beside the program, which does not wait
    // for it: a probe ended just before may hold the keyboard still, too.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (mode == "catch" || mode == "end") {
        auto held = catch_keyboard(longest);
        if (mode == "end") static HelperEndsOnTheWayOut helper_ends;
        if (!held) std::fprintf(stderr, "not yet: %s\n", held.error().c_str());
        while (!held && std::chrono::steady_clock::now() < until) {
            g_usleep(20'000);
            held = catch_keyboard(longest);
        }
        if (!held) {
            std::fprintf(stderr, "%s\n", held.error().c_str());
            return 1;
        }
        (*held)->let_run();
        say("held");
        if (mode == "end") return 0;
        for (;;) pause();
    }
    if (mode != "shortcut") return 2;
    gtk_init(&argc, &argv);
    std::vector<std::unique_ptr<KeyboardCatch>> kept;
    auto shortcuts = install_global_shortcuts(
        [&kept](bool pressed, std::unique_ptr<KeyboardCatch> keys) {
            // A press heard once its hold has ended says so.
            say(!pressed ? "release" : keys && keys->ended() ? "press late" : "press");
            if (keys) kept.push_back(std::move(keys));
        },
        longest);
    if (!shortcuts) return 1;
    // A probe ended just before may hold it still, until the display has
    // seen its helper go.
    while (!(*shortcuts)->take("Ctrl+Alt+F")) {
        if (std::chrono::steady_clock::now() > until) return 1;
        g_usleep(20'000);
    }
    say("ready");
    gtk_main();
    return 0;
}
