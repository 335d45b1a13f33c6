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

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/log.h"
#include "platform/global_shortcut.h"
#include "platform/keyboard_catch.h"
#include "support/own_children.h"

namespace {

void say(const char* line) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// Tells when the keyboard's log has said a line holding a fragment.
class LogLineWatch final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LogLineWatch(std::string fragment) : fragment_(std::move(fragment)) {}

    // Lines said before this one are forgotten.
    void forget() {
        std::lock_guard lock(said_mutex_);
        said_ = false;
    }

    bool wait_for(std::chrono::seconds limit) {
        std::unique_lock lock(said_mutex_);
        return said_changed_.wait_for(lock, limit, [&] { return said_; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (std::string_view(message.payload.data(), message.payload.size()).find(fragment_) == std::string_view::npos) {
            return;
        }
        {
            std::lock_guard lock(said_mutex_);
            said_ = true;
        }
        said_changed_.notify_all();
    }
    void flush_() override {}

private:
    const std::string fragment_;
    std::mutex said_mutex_;
    std::condition_variable said_changed_;
    bool said_ = false;
};

// A part of the program's end, made just after the keyboard helper's keeper
// and so put away just before it, during which the helper ends and another
// comes: it returns once the keeper has started the new one (or, should
// nothing start it any more, after a while).
struct HelperEndsOnTheWayOut {
    std::shared_ptr<LogLineWatch> restarted;
    ~HelperEndsOnTheWayOut() {
        restarted->forget();
        for (const auto& helper : norvik::test::own_children_named("norvik-keys")) ::kill(helper.pid, SIGKILL);
        (void)restarted->wait_for(std::chrono::seconds(10));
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
        // Heard from the keeper's first line on: a sink is added to a logger
        // before any other thread logs to it.
        const auto restarted = std::make_shared<LogLineWatch>("aiuto della tastiera riavviato");
        if (mode == "end") {
            const auto log = norvik::log::get("norvik_lib::keyboard");
            log->sinks().push_back(restarted);
            if (log->level() > spdlog::level::info) log->set_level(spdlog::level::info);
        }
        auto held = catch_keyboard(longest);
        if (mode == "end") static HelperEndsOnTheWayOut helper_ends{restarted};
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
