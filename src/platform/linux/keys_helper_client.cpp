#include "platform/linux/keys_helper_client.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/bound_process.h"
#include "platform/global_shortcut.h"
#include "platform/linux/keys_helper_link.h"
#include "platform/linux/loggers.h"
#include "platform/named_thread.h"
#include "platform/process.h"

namespace norvik::platform::keys {
namespace {

using namespace std::chrono_literals;
using KeeperClock = std::chrono::steady_clock;

constexpr const char* kHelperName = "norvik-keys";
// The pauses before each new start while the helpers before it did not
// start or ended soon (one that ran this long did not); the last one goes on
// as long as they do, and the log tells of them no more.
constexpr std::array<std::chrono::milliseconds, 6> kRestartPauses{100ms, 500ms, 2s, 5s, 15s, 30s};
constexpr auto kRanLongEnough = 60s;
// How long a take waits for a helper on its way.
constexpr auto kTakeWaitsForStart = 2s;

// The shortcut the program asked for: taken in every helper started.
struct Wish {
    unsigned modifiers = 0;
    std::uint32_t keysym = 0;
    std::chrono::milliseconds longest{0};
};

class HelperKeeper final : public KeysHelper {
public:
    explicit HelperKeeper(std::filesystem::path program) : program_(std::move(program)) {}
    ~HelperKeeper() override { stop(); }

    // Could not start the thread: no helper, ever.
    bool start() {
        try {
            thread_ = std::thread([this] { keep(); });
            return true;
        } catch (const std::system_error& e) {
            keyboard_log()->error("aiuto della tastiera non avviato: nessun thread per tenerlo: {}", e.what());
            return false;
        }
    }

    // For the program's end: the helper goes and none comes after it.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (link_) link_->close();
            if (starting_) starting_->shut_down();
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::expected<std::unique_ptr<KeyboardCatch>, std::string> hold(std::chrono::milliseconds longest) override {
        const auto link = current();
        if (!link) return std::unexpected(std::string("the keyboard helper is not ready"));
        return link->hold(longest);
    }

    std::expected<void, std::string> take(unsigned modifiers, std::uint32_t keysym,
                                          std::chrono::milliseconds longest) override {
        std::uint64_t serial = 0;
        std::shared_ptr<HelperLink> link;
        {
            std::lock_guard lock(mutex_);
            wish_ = Wish{modifiers, keysym, longest};
            serial = ++wish_serial_;
            link = link_;
        }
        if (link) {
            std::lock_guard order(request_mutex_);
            const auto taken = link->take(modifiers, keysym, longest);
            settle(serial, taken);
            return taken;
        }
        // None is ready: the keeper takes it as soon as one is.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kTakeWaitsForStart, [&] { return settled_serial_ >= serial || stopping_; });
        if (settled_serial_ == serial) return settled_;
        return std::unexpected(std::string("the keyboard helper is not ready: it takes the shortcut once it is"));
    }

    std::expected<void, std::string> drop() override {
        std::shared_ptr<HelperLink> link;
        {
            std::lock_guard lock(mutex_);
            wish_.reset();
            ++wish_serial_;
            link = link_;
        }
        // No helper runs: its end let go of everything.
        if (!link) return {};
        std::lock_guard order(request_mutex_);
        return link->drop();
    }

    void on_shortcut(ShortcutEvents events) override {
        std::lock_guard lock(mutex_);
        events_ = std::move(events);
    }

    void on_shortcut_state(ShortcutState state) override {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }

private:
    std::shared_ptr<HelperLink> current() {
        std::lock_guard lock(mutex_);
        return link_;
    }

    void forward(bool pressed, std::unique_ptr<KeyboardCatch> held) {
        ShortcutEvents events;
        {
            std::lock_guard lock(mutex_);
            events = events_;
        }
        // Nobody to take the hold: its destructor ends it.
        if (events) events(pressed, std::move(held));
    }

    // The shortcut's state, when one is asked for.
    void tell(std::optional<std::string> trouble) {
        ShortcutState state;
        {
            std::lock_guard lock(mutex_);
            if (!wish_) return;
            state = state_;
        }
        if (state) state(std::move(trouble));
    }

    void settle(std::uint64_t serial, std::expected<void, std::string> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (serial <= settled_serial_) return;
            settled_serial_ = serial;
            settled_ = std::move(outcome);
        }
        changed_.notify_all();
    }

    // Waits `pause`; false when the program ends meanwhile.
    bool wait(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, pause, [&] { return stopping_; });
    }

    // The helper's life, again and again: started, asked for the shortcut,
    // read until it ends, and started again after a pause.
    void keep() {
        set_current_thread_name("norvik-keys");
        std::size_t soon = 0;  // helpers in a row that did not start or ended soon
        bool first = true;
        for (;;) {
            const auto started = KeeperClock::now();
            const bool quiet = soon >= kRestartPauses.size();
            const auto ran = run_one(first, quiet);
            if (!ran) return;  // the program ends
            first = false;
            soon = *ran && KeeperClock::now() - started >= kRanLongEnough ? 0 : soon + 1;
            const auto pause = kRestartPauses[std::min(soon, kRestartPauses.size()) - 1];
            if (soon == kRestartPauses.size()) {
                keyboard_log()->error("aiuto della tastiera: non resta avviato, lo riavvio ogni {} s", pause.count() / 1000);
                tell(std::string("the keyboard helper keeps ending"));
            } else if (!quiet) {
                keyboard_log()->info("aiuto della tastiera: lo riavvio tra {} ms", pause.count());
            }
            if (!wait(pause)) return;
        }
    }

    // One helper from its start to its end: whether it started at all, or
    // nothing when the program ends.
    std::optional<bool> run_one(bool first, bool quiet) {
        auto helper = start_helper(program_);
        // The program is ending: no helper starts from now on.
        if (!helper && helper.error().code == std::errc::operation_canceled) return std::nullopt;
        if (!helper) return failed_start(helper.error().message, quiet);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                (void)helper->process->terminate(SIGKILL);
                return std::nullopt;
            }
            starting_ = &helper->channel;
        }
        auto ready = wait_until_ready(*helper);
        {
            std::lock_guard lock(mutex_);
            starting_ = nullptr;
            if (stopping_) {
                (void)helper->process->terminate(SIGKILL);
                return std::nullopt;
            }
        }
        if (!ready) return failed_start(ready.error(), quiet);
        auto link = std::make_shared<HelperLink>(
            std::move(*helper), [this](bool pressed, std::unique_ptr<KeyboardCatch> held) { forward(pressed, std::move(held)); },
            kLongestKeyboardCatch);
        std::optional<std::string> why;
        std::thread reader;
        try {
            reader = std::thread([link, &why] {
                set_current_thread_name("norvik-keys-read");
                why = link->read();
            });
        } catch (const std::system_error& e) {
            link->close();
            return failed_start(std::string("nessun thread per leggerlo: ") + e.what(), quiet);
        }
        {
            std::lock_guard lock(mutex_);
            link_ = link;
            if (stopping_) link->close();
        }
        changed_.notify_all();
        if (!first) keyboard_log()->log(quiet ? spdlog::level::debug : spdlog::level::info, "aiuto della tastiera riavviato");
        take_again(*link, first, quiet);
        reader.join();
        {
            std::lock_guard lock(mutex_);
            link_.reset();
        }
        if (!why) return std::nullopt;
        keyboard_log()->log(quiet ? spdlog::level::debug : spdlog::level::warn,
                            "aiuto della tastiera terminato ({}): i tasti non sono più trattenuti", *why);
        return true;
    }

    std::optional<bool> failed_start(const std::string& why, bool quiet) {
        keyboard_log()->log(quiet ? spdlog::level::debug : spdlog::level::err, "aiuto della tastiera non avviato: {}: {}",
                            program_.string(), why);
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(mutex_);
            serial = wish_serial_;
        }
        const std::string trouble = "the keyboard helper does not start: " + why;
        settle(serial, std::unexpected(trouble));
        tell(trouble);
        return false;
    }

    // The shortcut asked for, in the helper just started.
    void take_again(HelperLink& link, bool first, bool quiet) {
        std::lock_guard order(request_mutex_);
        std::optional<Wish> wish;
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(mutex_);
            wish = wish_;
            serial = wish_serial_;
        }
        if (!wish) return;
        const auto taken = link.take(wish->modifiers, wish->keysym, wish->longest);
        settle(serial, taken);
        if (taken) {
            if (!first) {
                keyboard_log()->log(quiet ? spdlog::level::debug : spdlog::level::info,
                                    "scorciatoia ripresa dall'aiuto della tastiera riavviato");
            }
            tell(std::nullopt);
        } else {
            keyboard_log()->warn("scorciatoia non ripresa dall'aiuto della tastiera: {}", taken.error());
            tell(taken.error());
        }
    }

    const std::filesystem::path program_;
    std::thread thread_;
    std::mutex request_mutex_;  // the helper's shortcut asked for in order
    std::mutex mutex_;          // what follows
    std::condition_variable changed_;
    bool stopping_ = false;
    MessageChannel* starting_ = nullptr;  // the channel of a helper not ready yet
    std::shared_ptr<HelperLink> link_;    // the helper that is ready, if one is
    std::optional<Wish> wish_;
    std::uint64_t wish_serial_ = 0;
    std::uint64_t settled_serial_ = 0;  // the last wish the keeper took, and how it went
    std::expected<void, std::string> settled_;
    ShortcutEvents events_;
    ShortcutState state_;
};

// The program's keeper of its helper. Its end, among the program's last,
// stops the helper before the log it writes to goes.
class KeeperHome {
public:
    // The log and the launcher of the helpers are made first, so that they go
    // after: a helper ends with the launcher, and the keeper, hearing it,
    // would start another through a launcher that has gone.
    KeeperHome() {
        (void)keyboard_log();
        prepare_bound_processes();
    }
    ~KeeperHome() {
        if (keeper_) keeper_->stop();
    }

    std::shared_ptr<HelperKeeper> get() {
        std::lock_guard lock(mutex_);
        if (keeper_ || looked_) return keeper_;
        looked_ = true;
        const auto executable = current_executable();
        if (!executable) {
            keyboard_log()->error("aiuto della tastiera non avviato: {}", executable.error());
            return nullptr;
        }
        const auto program = executable->parent_path() / kHelperName;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(program, ec)) {
            keyboard_log()->error("aiuto della tastiera non avviato: {}: non c'è", program.string());
            return nullptr;
        }
        auto keeper = std::make_shared<HelperKeeper>(program);
        if (!keeper->start()) return nullptr;
        keeper_ = std::move(keeper);
        return keeper_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<HelperKeeper> keeper_;
    bool looked_ = false;
};

}  // namespace

std::shared_ptr<KeysHelper> keys_helper() {
    // One helper for the program at a time, started again when it ends.
    static KeeperHome home;
    return home.get();
}

}  // namespace norvik::platform::keys
