#include "platform/linux/keys_helper_link.h"

#include <signal.h>

#include <algorithm>
#include <future>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/linux/loggers.h"

namespace norvik::platform::keys {
namespace {

using LinkClock = std::chrono::steady_clock;

// How long the helper may take to be ready, and to answer a request: it is
// small and does nothing else, so only a machine at its limits comes near.
constexpr auto kReadyWait = std::chrono::seconds(5);
constexpr auto kRequestAnswerWait = std::chrono::seconds(2);
// A line to the helper never waits long: it reads at once.
constexpr auto kLineSendWait = std::chrono::milliseconds(200);
// How often the reading thread asks the helper whether it answers, and how
// much later than planned a turn of that thread may come before it is taken
// for a program that stood still (the helper had no question it could see
// answered meanwhile). Between a question and its answer, or the next
// question, the thread sleeps: a resting program wakes for nothing else.
constexpr auto kPingEvery = std::chrono::seconds(1);
constexpr auto kStoodStill = std::chrono::seconds(1);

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

// The point of the steady clock a press names; a time from the future (no
// such clock is shared after all) is taken as now.
LinkClock::time_point press_time(std::uint64_t at_ms, LinkClock::time_point now) {
    const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (at_ms > static_cast<std::uint64_t>(std::max<long long>(since_start, 0))) return now;
    return LinkClock::time_point(std::chrono::milliseconds(static_cast<long long>(at_ms)));
}

}  // namespace

struct HelperLink::HoldState {
    std::uint32_t id = 0;
    std::atomic<bool> ended{false};
    // The helper lets it go by then at the latest.
    LinkClock::time_point until;
    std::weak_ptr<HelperLink> link;
};

namespace {

class HeldKeys final : public KeyboardCatch {
public:
    explicit HeldKeys(std::shared_ptr<HelperLink::HoldState> state) : state_(std::move(state)) {}
    ~HeldKeys() override {
        if (!let_run_) end();
    }
    void end() override {
        if (ended()) return;
        if (const auto link = state_->link.lock()) link->end_hold(state_->id);
    }
    void let_run() override {
        if (let_run_ || ended()) return;
        let_run_ = true;
        if (const auto link = state_->link.lock()) link->yield_hold(state_->id);
    }
    // A hold whose bound has passed is over, though the helper's word of it
    // may not have been read yet (the program stood still meanwhile).
    bool ended() const override { return state_->ended.load() || LinkClock::now() >= state_->until; }

private:
    std::shared_ptr<HelperLink::HoldState> state_;
    bool let_run_ = false;
};

}  // namespace

HelperLink::HelperLink(Helper helper, KeysHelper::ShortcutEvents events, std::chrono::milliseconds answer_bound)
    : helper_(std::move(helper)), events_(std::move(events)), answer_bound_(answer_bound) {}

bool HelperLink::gone() const { return gone_.load(); }

void HelperLink::close() {
    closing_.store(true);
    helper_.channel.shut_down();
}

std::optional<std::string> HelperLink::read() {
    std::optional<std::string> why;
    next_ping_ = Clock::now() + kPingEvery;
    for (;;) {
        // The watch's next moment: the next question, or the last one's
        // answer late.
        planned_turn_ = ping_sent_ ? *ping_sent_ + answer_bound_ : next_ping_;
        auto line = helper_.channel.receive(kLongestLine, planned_turn_);
        const auto now = Clock::now();
        if (!line && line.error().kind != ChannelFailure::timed_out) {
            why = line.error().describe();
            break;
        }
        if (line) {
            const auto report = decode_report(line->bytes);
            if (!report) {
                // A helper that says something else is not ours to trust.
                why = "messaggio non valido";
                break;
            }
            std::visit([this](const auto& r) { on_report(r); }, *report);
        }
        if (!watch(now)) {
            why = "non risponde da " + std::to_string(answer_bound_.count()) + " ms";
            break;
        }
    }
    // Its end lets go of every grab it made.
    (void)helper_.process->terminate(SIGKILL);
    gone_.store(true);
    end_all_holds();
    if (closing_.load()) return std::nullopt;
    return why;
}

bool HelperLink::watch(Clock::time_point now) {
    // A turn that comes much later than asked: this program stood still
    // (stopped, or starved of time), and its clock tells nothing of how long
    // the helper took to answer.
    if (now - planned_turn_ > kStoodStill && ping_sent_) ping_sent_ = now;
    if (ping_sent_) return now - *ping_sent_ < answer_bound_;
    if (now >= next_ping_) {
        ping_sent_ = now;
        // One that does not take the line is gone, which the next read tells.
        (void)send(Ping{++ping_serial_});
    }
    return true;
}

void HelperLink::end_all_holds() {
    std::map<std::uint32_t, std::weak_ptr<HoldState>> holds;
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        holds.swap(holds_);
        pending.swap(pending_);
    }
    if (pending) pending->answer(std::unexpected(std::string("the keyboard helper has ended")));
    for (const auto& [id, weak] : holds) {
        if (const auto hold = weak.lock()) hold->ended.store(true);
    }
}

std::expected<void, std::string> HelperLink::send(const Request& request) {
    std::lock_guard lock(send_mutex_);
    if (auto sent = helper_.channel.send(encode(request), nullptr, Clock::now() + kLineSendWait); !sent) {
        return std::unexpected("the keyboard helper does not listen: " + sent.error().describe());
    }
    return {};
}

// One request at a time, answered by the reading thread.
template <class Make>
HelperLink::Answer HelperLink::ask(Make make) {
    std::lock_guard serial_lock(request_mutex_);
    if (gone()) return std::unexpected(std::string("the keyboard helper has ended"));
    const std::uint32_t serial = ++serial_;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(Pending{serial, [promise](Answer a) { promise->set_value(std::move(a)); }});
    }
    const auto forget = [&] {
        std::lock_guard lock(mutex_);
        if (pending_ && pending_->serial == serial) pending_.reset();
    };
    if (auto sent = send(make(serial)); !sent) {
        forget();
        return std::unexpected(sent.error());
    }
    if (answer.wait_for(kRequestAnswerWait) != std::future_status::ready) {
        forget();
        // It may have come while the lock was awaited.
        if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return answer.get();
        return std::unexpected(std::string("the keyboard helper does not answer"));
    }
    return answer.get();
}

std::expected<std::unique_ptr<KeyboardCatch>, std::string> HelperLink::hold(std::chrono::milliseconds longest) {
    const auto asked = Clock::now();
    auto answer = ask([&](std::uint32_t serial) { return Request{Hold{serial, hold_ms(longest)}}; });
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::unexpected(std::string("the keyboard helper started no hold"));
    // The helper began it after it was asked: by then it has run out.
    (*answer)->until = asked + std::chrono::milliseconds(hold_ms(longest));
    return std::make_unique<HeldKeys>(std::move(*answer));
}

std::expected<void, std::string> HelperLink::take(unsigned modifiers, std::uint32_t keysym,
                                                  std::chrono::milliseconds longest) {
    auto answer = ask([&](std::uint32_t serial) { return Request{Take{serial, modifiers, keysym, hold_ms(longest)}}; });
    if (!answer) return std::unexpected(answer.error());
    std::lock_guard lock(mutex_);
    shortcut_hold_ = std::chrono::milliseconds(hold_ms(longest));
    return {};
}

std::expected<void, std::string> HelperLink::drop() {
    auto answer = ask([](std::uint32_t serial) { return Request{Drop{serial}}; });
    if (!answer) return std::unexpected(answer.error());
    return {};
}

void HelperLink::end_hold(std::uint32_t id) { (void)send(End{id}); }

void HelperLink::yield_hold(std::uint32_t id) { (void)send(Yield{id}); }

std::shared_ptr<HelperLink::HoldState> HelperLink::new_hold(std::uint32_t id, Clock::time_point until) {
    auto hold = std::make_shared<HoldState>();
    hold->id = id;
    hold->until = until;
    hold->link = weak_from_this();
    holds_[id] = hold;
    return hold;
}

bool HelperLink::settle(std::uint32_t serial, const std::function<Answer()>& answer) {
    // Under the lock, so that an asker that gave up finds either the answer
    // or no question left.
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->serial != serial) return false;  // asked for too long ago
    pending_->answer(answer());
    pending_.reset();
    return true;
}

void HelperLink::on_report(const Done& d) {
    // A hold's bound is set by its asker, which knows how long it asked for.
    const bool taken = settle(d.serial, [&]() -> Answer {
        if (!d.id) return std::shared_ptr<HoldState>();
        return new_hold(d.id, Clock::time_point::max());
    });
    // A hold its asker no longer waits for goes at once.
    if (!taken && d.id) end_hold(d.id);
}

void HelperLink::on_report(const Refused& r) {
    (void)settle(r.serial, [&]() -> Answer { return std::unexpected(refusal_text(r.why)); });
}

void HelperLink::on_report(const Pressed& p) {
    std::unique_ptr<HeldKeys> hold;
    {
        std::lock_guard lock(mutex_);
        hold = std::make_unique<HeldKeys>(new_hold(p.id, press_time(p.at_ms, Clock::now()) + shortcut_hold_));
    }
    // Nobody to take the hold: its destructor ends it.
    if (events_) events_(true, std::move(hold));
}

void HelperLink::on_report(const Released&) {
    if (events_) events_(false, nullptr);
}

void HelperLink::on_report(const Ended& e) {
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

void HelperLink::on_report(const Pong& p) {
    if (!ping_sent_ || p.serial != ping_serial_) return;
    ping_sent_.reset();
    next_ping_ = Clock::now() + kPingEvery;
}

std::expected<void, std::string> wait_until_ready(Helper& helper) {
    auto first = helper.channel.receive(kLongestLine, LinkClock::now() + kReadyWait);
    const auto said = first ? decode_report(first->bytes) : std::nullopt;
    if (said && std::holds_alternative<Ready>(*said)) return {};
    (void)helper.process->terminate(SIGKILL);
    return std::unexpected(first ? std::string("non si è detto pronto") : first.error().describe());
}

}  // namespace norvik::platform::keys
