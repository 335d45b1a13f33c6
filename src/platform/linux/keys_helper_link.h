#pragma once
// One running keyboard helper and the program's conversation with it: the
// requests, each answered within a bound; the shortcut's presses and
// releases and the holds' ends, read on a thread of the caller's; and the
// watch that ends a helper that stops answering, whose grabs would
// otherwise keep the desktop's keyboard (see keys_helper_client.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/helper_channel.h"
#include "platform/linux/keys_helper_client.h"
#include "platform/linux/keys_protocol.h"

namespace norvik::platform::keys {

class HelperLink : public std::enable_shared_from_this<HelperLink> {
public:
    // `events` hears the shortcut's presses and releases, on the reading
    // thread. A helper that leaves a question of the program's unanswered
    // for `answer_bound` is ended.
    HelperLink(Helper helper, KeysHelper::ShortcutEvents events, std::chrono::milliseconds answer_bound);

    // Reads the helper's lines until it ends, is ended for not answering or
    // the link is closed; the helper is ended then, and every hold with it.
    // Says why, for the log; nothing when closed.
    std::optional<std::string> read();
    // For the program's end: read() returns at once without a word.
    void close();
    bool gone() const;

    std::expected<std::unique_ptr<KeyboardCatch>, std::string> hold(std::chrono::milliseconds longest);
    std::expected<void, std::string> take(unsigned modifiers, std::uint32_t keysym, std::chrono::milliseconds longest);
    std::expected<void, std::string> drop();
    void end_hold(std::uint32_t id);
    void yield_hold(std::uint32_t id);

    // One hold, as its owner and the reading thread share it.
    struct HoldState;

private:
    using Clock = std::chrono::steady_clock;
    // The answer to a request: the hold it started, if any.
    using Answer = std::expected<std::shared_ptr<HoldState>, std::string>;
    struct Pending {
        std::uint32_t serial = 0;
        std::function<void(Answer)> answer;
    };

    std::expected<void, std::string> send(const Request& request);
    template <class Make>
    Answer ask(Make make);
    std::shared_ptr<HoldState> new_hold(std::uint32_t id, Clock::time_point until);
    bool settle(std::uint32_t serial, const std::function<Answer()>& answer);
    void on_report(const Ready&) {}
    void on_report(const Done& d);
    void on_report(const Refused& r);
    void on_report(const Pressed& p);
    void on_report(const Released&);
    void on_report(const Ended& e);
    void on_report(const Pong& p);
    // Asks the helper whether it answers, and ends it when it has not
    // answered the last such question within the bound; false when ended.
    bool watch(Clock::time_point now);
    void end_all_holds();

    Helper helper_;
    KeysHelper::ShortcutEvents events_;
    const std::chrono::milliseconds answer_bound_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> closing_{false};
    std::mutex request_mutex_;  // one request at a time
    std::uint32_t serial_ = 0;
    std::mutex send_mutex_;
    std::mutex mutex_;  // what follows
    std::optional<Pending> pending_;
    std::map<std::uint32_t, std::weak_ptr<HoldState>> holds_;
    std::chrono::milliseconds shortcut_hold_{0};
    // The reading thread's own.
    std::uint32_t ping_serial_ = 0;
    std::optional<Clock::time_point> ping_sent_;
    Clock::time_point next_ping_{};
    Clock::time_point planned_turn_{};
};

// Waits, on the caller's thread, for a helper just started to say it is
// ready; the error says why it is not (the helper is ended then).
std::expected<void, std::string> wait_until_ready(Helper& helper);

}  // namespace norvik::platform::keys
