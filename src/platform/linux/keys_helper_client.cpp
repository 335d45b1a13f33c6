#include "platform/linux/keys_helper_client.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/global_shortcut.h"
#include "platform/helper_channel.h"
#include "platform/linux/keys_protocol.h"
#include "platform/linux/loggers.h"
#include "platform/named_thread.h"
#include "platform/process.h"

namespace norvik::platform::keys {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "norvik-keys";
// How long the helper may take to be ready, and to answer a request: it is
// small and does nothing else, so only a machine at its limits comes near.
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kAnswerWait = std::chrono::seconds(2);
// A line to the helper never waits long: it reads at once.
constexpr auto kSendWait = std::chrono::milliseconds(200);

std::uint32_t hold_ms(std::chrono::milliseconds longest) {
    return static_cast<std::uint32_t>(std::clamp<long long>(longest.count(), 1, kLongestHoldMs));
}

std::string refusal_text(Refusal why) {
    switch (why) {
    case Refusal::taken: return std::string(kShortcutTaken) + " (BadAccess)";
    case Refusal::no_key: return "no key on this keyboard";
    case Refusal::busy: return "the keyboard is held by another program";
    case Refusal::failed: break;
    }
    return "the display refused";
}

void log_end(const Ended& e) {
    switch (e.why) {
    case Ending::bound:
        keyboard_log()->warn("tastiera trattenuta {} ms senza che la finestra attesa prendesse il fuoco: "
                             "i tasti vanno alla finestra che lo ha", e.held_ms);
        break;
    case Ending::focus_moved:
        keyboard_log()->debug("tastiera lasciata dopo {} ms: il fuoco è passato a un'altra finestra", e.held_ms);
        break;
    case Ending::click:
        keyboard_log()->debug("tastiera lasciata dopo {} ms: clic nella finestra che ha il fuoco", e.held_ms);
        break;
    case Ending::asked: keyboard_log()->debug("tastiera lasciata dopo {} ms", e.held_ms); break;
    }
}

class Client;

// One hold, as its owner and the reading thread share it.
struct HoldState {
    std::uint32_t id = 0;
    std::atomic<bool> ended{false};
    std::weak_ptr<Client> client;
};

class HeldKeys final : public KeyboardCatch {
public:
    explicit HeldKeys(std::shared_ptr<HoldState> state) : state_(std::move(state)) {}
    ~HeldKeys() override {
        if (!let_run_) end();
    }
    void end() override;
    void let_run() override { let_run_ = true; }
    bool ended() const override { return state_->ended.load(); }

private:
    std::shared_ptr<HoldState> state_;
    bool let_run_ = false;
};

class Client final : public KeysHelper, public std::enable_shared_from_this<Client> {
public:
    explicit Client(Helper helper) : helper_(std::move(helper)) {}

    bool gone() const { return gone_.load(); }

    // For the program's end: the reading thread stops without a word.
    void close() {
        closing_.store(true);
        helper_.channel.shut_down();
    }

    // Reads the helper's lines until its channel ends.
    void read() {
        for (;;) {
            auto line = helper_.channel.receive(kLongestLine, Clock::now() + std::chrono::hours(1));
            if (!line && line.error().kind == ChannelFailure::timed_out) continue;
            if (!line) {
                if (!closing_.load()) {
                    keyboard_log()->warn("aiuto della tastiera terminato ({}): i tasti non sono più trattenuti",
                                         line.error().describe());
                }
                break;
            }
            const auto report = decode_report(line->bytes);
            if (!report) {
                // A helper that says something else is not ours to trust.
                keyboard_log()->error("aiuto della tastiera: messaggio non valido, lo chiudo");
                break;
            }
            std::visit([this](const auto& r) { on_report(r); }, *report);
        }
        // Its end lets go of every grab it made.
        (void)helper_.process->terminate(SIGKILL);
        gone_.store(true);
        std::map<std::uint32_t, std::weak_ptr<HoldState>> holds;
        {
            std::lock_guard lock(mutex_);
            holds.swap(holds_);
            if (pending_) pending_->answer.set_value(std::unexpected(std::string("the keyboard helper has ended")));
            pending_.reset();
        }
        for (const auto& [id, weak] : holds) {
            if (const auto hold = weak.lock()) hold->ended.store(true);
        }
    }

    std::expected<std::unique_ptr<KeyboardCatch>, std::string> hold(std::chrono::milliseconds longest) override {
        auto answer = ask([&](std::uint32_t serial) { return Request{Hold{serial, hold_ms(longest)}}; });
        if (!answer) return std::unexpected(answer.error());
        if (!*answer) return std::unexpected(std::string("the keyboard helper started no hold"));
        return std::make_unique<HeldKeys>(std::move(*answer));
    }

    std::expected<void, std::string> take(unsigned modifiers, std::uint32_t keysym,
                                          std::chrono::milliseconds longest) override {
        auto answer = ask([&](std::uint32_t serial) { return Request{Take{serial, modifiers, keysym, hold_ms(longest)}}; });
        if (!answer) return std::unexpected(answer.error());
        return {};
    }

    std::expected<void, std::string> drop() override {
        auto answer = ask([](std::uint32_t serial) { return Request{Drop{serial}}; });
        if (!answer) return std::unexpected(answer.error());
        return {};
    }

    void on_shortcut(ShortcutEvents events) override {
        std::lock_guard lock(mutex_);
        shortcut_ = std::move(events);
    }

    void end_hold(std::uint32_t id) { (void)send(End{id}); }

private:
    // The answer to a request: the hold it started, if any.
    using Answer = std::expected<std::shared_ptr<HoldState>, std::string>;
    struct Pending {
        std::uint32_t serial;
        std::promise<Answer> answer;
    };

    std::expected<void, std::string> send(const Request& request) {
        std::lock_guard lock(send_mutex_);
        if (auto sent = helper_.channel.send(encode(request), nullptr, Clock::now() + kSendWait); !sent) {
            return std::unexpected("the keyboard helper does not listen: " + sent.error().describe());
        }
        return {};
    }

    // One request at a time, answered by the reading thread.
    template <class Make>
    Answer ask(Make make) {
        std::lock_guard serial_lock(request_mutex_);
        if (gone()) return std::unexpected(std::string("the keyboard helper has ended"));
        const std::uint32_t serial = ++serial_;
        std::future<Answer> answer;
        {
            std::lock_guard lock(mutex_);
            pending_.emplace(Pending{serial, {}});
            answer = pending_->answer.get_future();
        }
        const auto forget = [&] {
            std::lock_guard lock(mutex_);
            if (pending_ && pending_->serial == serial) pending_.reset();
        };
        if (auto sent = send(make(serial)); !sent) {
            forget();
            return std::unexpected(sent.error());
        }
        if (answer.wait_for(kAnswerWait) != std::future_status::ready) {
            forget();
            return std::unexpected(std::string("the keyboard helper does not answer"));
        }
        return answer.get();
    }

    std::shared_ptr<HoldState> new_hold(std::uint32_t id) {
        auto hold = std::make_shared<HoldState>();
        hold->id = id;
        hold->client = weak_from_this();
        holds_[id] = hold;
        return hold;
    }

    void on_report(const Ready&) {}

    void on_report(const Done& d) {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->serial != d.serial) return;  // asked for too long ago
        pending_->answer.set_value(d.id ? new_hold(d.id) : nullptr);
        pending_.reset();
    }

    void on_report(const Refused& r) {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->serial != r.serial) return;
        pending_->answer.set_value(std::unexpected(refusal_text(r.why)));
        pending_.reset();
    }

    void on_report(const Pressed& p) {
        std::unique_lock lock(mutex_);
        auto hold = std::make_unique<HeldKeys>(new_hold(p.id));
        const ShortcutEvents events = shortcut_;
        lock.unlock();
        // Nobody to take the hold: its destructor ends it.
        if (events) events(true, std::move(hold));
    }

    void on_report(const Released&) {
        std::unique_lock lock(mutex_);
        const ShortcutEvents events = shortcut_;
        lock.unlock();
        if (events) events(false, nullptr);
    }

    void on_report(const Ended& e) {
        log_end(e);
        std::shared_ptr<HoldState> hold;
        {
            std::lock_guard lock(mutex_);
            const auto it = holds_.find(e.id);
            if (it == holds_.end()) return;
            hold = it->second.lock();
            holds_.erase(it);
        }
        if (hold) hold->ended.store(true);
    }

    Helper helper_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> closing_{false};
    std::mutex request_mutex_;
    std::uint32_t serial_ = 0;
    std::mutex send_mutex_;
    std::mutex mutex_;  // what follows
    std::optional<Pending> pending_;
    std::map<std::uint32_t, std::weak_ptr<HoldState>> holds_;
    ShortcutEvents shortcut_;
};

void HeldKeys::end() {
    if (state_->ended.load()) return;
    if (const auto client = state_->client.lock()) client->end_hold(state_->id);
}

std::expected<Helper, std::string> start_ready_helper() {
    const auto executable = current_executable();
    if (!executable) return std::unexpected(executable.error());
    const auto program = executable->parent_path() / kHelperName;
    auto helper = start_helper(program);
    if (!helper) return std::unexpected(program.string() + ": " + helper.error().message);
    auto first = helper->channel.receive(kLongestLine, Clock::now() + kStartWait);
    if (!first || !decode_report(first->bytes) || !std::holds_alternative<Ready>(*decode_report(first->bytes))) {
        (void)helper->process->terminate(SIGKILL);
        return std::unexpected(program.string() + ": " +
                               (first ? std::string("non si è detto pronto") : first.error().describe()));
    }
    return std::move(*helper);
}

// The program's helper and the thread that reads it. Its end, among the
// program's last, stops that thread before the log it writes to goes.
class HelperHome {
public:
    // The log is made first, so that it goes after.
    HelperHome() { (void)keyboard_log(); }
    ~HelperHome() {
        if (running_) running_->close();
        if (reader_.joinable()) reader_.join();
    }

    std::shared_ptr<Client> get() {
        std::lock_guard lock(mutex_);
        if (running_ && !running_->gone()) return running_;
        // One that cannot start is not tried again: the reason stays the same.
        if (failed_) return nullptr;
        if (reader_.joinable()) reader_.join();  // the last one's, ended
        running_.reset();
        auto helper = start_ready_helper();
        if (!helper) {
            keyboard_log()->error("aiuto della tastiera non avviato: {}", helper.error());
            failed_ = true;
            return nullptr;
        }
        auto client = std::make_shared<Client>(std::move(*helper));
        try {
            reader_ = std::thread([client] {
                set_current_thread_name("norvik-keys");
                client->read();
            });
        } catch (const std::system_error& e) {
            keyboard_log()->error("aiuto della tastiera non avviato: nessun thread per leggerlo: {}", e.what());
            failed_ = true;
            return nullptr;
        }
        running_ = std::move(client);
        return running_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Client> running_;
    std::thread reader_;
    bool failed_ = false;
};

}  // namespace

std::shared_ptr<KeysHelper> keys_helper() {
    // One helper for the program; a new one when it has ended.
    static HelperHome home;
    return home.get();
}

}  // namespace norvik::platform::keys
