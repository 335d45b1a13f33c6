/*
 * Lets tests drive the companions with no real window or pet. The fake windows keep one open flag
 * and the callback of the current window, and a test makes creation fail by setting fields before
 * it asks. The pet recorder turns calls through its seam into text lines. The companions may call
 * from the runtime's threads while the test thread reads, so both record under a mutex, and the
 * fake windows release theirs before running a callback. Tests then wait for a recorded effect
 * with the polling helper.
 */
#pragma once
// Stand-ins for the question window's windows and for the pet, recording
// what the companions asked of them.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "companions/ask/ask_state.h"
#include "companions/companion_env.h"

namespace norvik::test {

// Polls `pred` until it holds or the time is up.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The steady clock is not moved by changes to the system time. The predicate runs before the
    // deadline is looked at, so it is tried at least once even with a limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FakeAskWindows final : public companions::AskWindows {
public:
    // Answers through done before returning, on the caller's own thread. Failures marked as taken
    // are used up first, then fail_with applies, and otherwise the window opens.
    void create(const companions::AskWindowRequest& request, std::function<void(std::uint64_t)> on_destroyed,
                std::function<void(Created)> done) override {
        std::unique_lock lock(mutex_);
        if (taken_failures > 0) {
            --taken_failures;
            ++attempts;
            // done may call back into this object, for example to emit an event, and locking the
            // same mutex twice would deadlock.
            lock.unlock();
            done(std::unexpected(companions::AskCreateError{true, "etichetta occupata"}));
            return;
        }
        if (!fail_with.empty()) {
            lock.unlock();
            done(std::unexpected(companions::AskCreateError{false, fail_with}));
            return;
        }
        ++attempts;
        open_ = true;
        open_id_ = request.id;
        destroyed_ = std::move(on_destroyed);
        created.push_back(request);
        lock.unlock();
        done(Created{});
    }
    // Goes through close, so the destroyed callback also runs when the asker itself removes the
    // window. The call is counted even when no window was open.
    void destroy(std::function<void(std::expected<void, std::string>)> done) override {
        close();
        {
            std::lock_guard lock(mutex_);
            ++destroys;
        }
        if (done) done({});
    }
    // Records the event and reports success whether or not a window is open.
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events.emplace_back(std::string(event), payload);
        return {};
    }
    // The user closes the window.
    void close() {
        std::function<void(std::uint64_t)> told;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return;
            open_ = false;
            // Taking the callback out under the lock makes it run once per window; a second close
            // returns at the open check. It is called after the lock is released, because it may
            // come back into this object.
            told = std::exchange(destroyed_, nullptr);
            id = open_id_;
        }
        if (told) told(id);
    }
    bool open() {
        std::lock_guard lock(mutex_);
        return open_;
    }
    std::size_t count(std::string_view event) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [e, p] : events) n += e == event;
        return n;
    }
    // A copy, so the caller can read it while further events arrive.
    std::vector<std::pair<std::string, nlohmann::json>> events_copy() {
        std::lock_guard lock(mutex_);
        return events;
    }
    std::size_t created_count() {
        std::lock_guard lock(mutex_);
        return created.size();
    }

    std::mutex mutex_;
    std::vector<companions::AskWindowRequest> created;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    // Counts down by one with each creation refused as taken.
    int taken_failures = 0;
    // Counts refusals as taken and successful creations, but not failures from fail_with.
    int attempts = 0;
    int destroys = 0;
    std::string fail_with;

private:
    bool open_ = false;
    std::uint64_t open_id_ = 0;
    std::function<void(std::uint64_t)> destroyed_;
};

// What the pet was asked to do, one line each ("say|error|8000|text").
class PetRecorder {
public:
    // The functions hold a pointer to this recorder, so it must outlive each copy of the seam.
    companions::PetSeam seam() {
        companions::PetSeam s;
        // A bubble without a time to live is written with "-" in that place. The helper is copied
        // into the functions that use it, as it ends with this call.
        auto line = [this](std::string what, const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
            add(what + "|" + std::string(pet::mood_name(mood)) + "|" + (ttl ? std::to_string(*ttl) : "-") + "|" + text);
        };
        s.say = [line](const std::string& t, pet::BubbleMood m, std::optional<std::uint64_t> ttl) { line("say", t, m, ttl); };
        s.notify = [line](const std::string& t, pet::BubbleMood m, std::optional<std::uint64_t> ttl) {
            line("notify", t, m, ttl);
        };
        s.sound = [this](pet::PetSound snd) { add("sound|" + std::string(pet::sound_name(snd))); };
        s.play_for = [this](pet::PetAnim a, std::uint64_t ms) { add("play|" + std::string(pet::anim_name(a)) + "|" + std::to_string(ms)); };
        s.free_for_notice = [this] { return free.load(); };
        s.window_rect = [] { return companions::PetWindowRect{{1000, 700, 120, 150}, 1.0}; };
        s.refresh = [this] { add("refresh"); };
        return s;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Matches the start of a line, so "sound|ask" needs no full text. It searches a copy, and the
    // mutex is not held during the search.
    bool has(std::string_view prefix) {
        for (const auto& l : lines()) {
            if (l.starts_with(prefix)) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Atomic because a test may change it while a companion reads it from another thread.
    std::atomic<bool> free{true};

private:
    void add(std::string l) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(l));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace norvik::test
