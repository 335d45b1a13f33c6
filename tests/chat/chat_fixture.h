/*
 * ChatFixture wires the app to its runtime, model runtime and windows; a test then sends a message
 * or runs a command and checks what was recorded. Events arrive through emit on the runtime's
 * threads while the test thread blocks in wait_for, so both sides share the event list under one
 * mutex and a condition variable. Bubble texts take a separate path, through pet.say into said,
 * under a mutex of their own.
 */
#pragma once
// A chat of its own for the tests: a fake window that records every event, a
// real archive in a temporary folder, a model runtime (started only by tests
// that ask the model), and waits on what the pages would receive.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accepted_paths/accepted_paths.h"
#include "chat/chat_app.h"
#include "core/language.h"
#include "core/runtime.h"
#include "llm/llm_runtime.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace norvik::chat::test_support {

using namespace std::chrono_literals;

struct Sent {
    std::string event;
    nlohmann::json payload;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

// Events are recorded whether or not the window is open, so a turn can be followed without opening
// the bar. show and focus succeed without leaving a trace.
class RecordingWindows final : public ChatWindows {
public:
    bool exists() override {
        std::lock_guard lock(mutex_);
        return open_;
    }
    std::expected<void, CreateError> create(std::function<void()> on_destroyed) override {
        std::lock_guard lock(mutex_);
        if (open_) return std::unexpected(CreateError{"ancora presente", true});
        open_ = true;
        ++created;
        on_destroyed_ = std::move(on_destroyed);
        return {};
    }
    VoidResult show() override { return {}; }
    VoidResult focus() override { return {}; }
    VoidResult destroy() override {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            // Emptying the stored callback makes it run at most once per create, even if destroy
            // is called twice.
            done = std::exchange(on_destroyed_, nullptr);
        }
        // Called after the lock is released: the callback may come back to this object, and the
        // mutex is not recursive.
        if (done) done();
        return {};
    }
    VoidResult resize(int h) override {
        std::lock_guard lock(mutex_);
        height = h;
        return {};
    }
    VoidResult emit(std::string_view event, const nlohmann::json& payload) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
        }
        cv_.notify_all();
        return {};
    }

    // Returns a copy, so callers can go through the events without the lock while new ones arrive.
    std::vector<Sent> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<nlohmann::json> of(std::string_view event) {
        std::vector<nlohmann::json> out;
        for (const auto& s : sent()) {
            if (s.event == event) out.push_back(s.payload);
        }
        return out;
    }
    // The first event that satisfies `pred`, waited for with a generous limit.
    std::optional<nlohmann::json> wait_for(std::string_view event, std::function<bool(const nlohmann::json&)> pred,
                                           std::chrono::seconds limit = 120s) {
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> found;
        // The predicate is checked before the first wait, so an event that came before this call
        // is found too. Each wake-up scans again from the oldest event. pred runs with the mutex
        // held and must not call methods of this object that lock it.
        cv_.wait_for(lock, limit, [&] {
            for (const auto& s : sent_) {
                if (s.event == event && pred(s.payload)) {
                    found = s.payload;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::optional<nlohmann::json> done_of(std::uint64_t turn, std::chrono::seconds limit = 120s) {
        return wait_for("wisp://chat-done", [turn](const nlohmann::json& p) { return p["id"] == turn; }, limit);
    }
    // Milliseconds from `start` to the first `event` of `turn`; -1 when none came.
    double first_seen_ms(std::string_view event, std::uint64_t turn, std::chrono::steady_clock::time_point start) {
        // Looks only at what is already recorded, so wait for the turn first, for example with
        // done_of.
        std::lock_guard lock(mutex_);
        for (const auto& s : sent_) {
            if (s.event == event && s.payload["id"] == turn) {
                return std::chrono::duration<double, std::milli>(s.at - start).count();
            }
        }
        return -1;
    }
    // Marks the window as present without create: created stays as it was and no destroy callback
    // is stored.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }

    // Written under the mutex but read directly by tests, so read them once the call that changes
    // them has returned.
    int created = 0;
    int height = 0;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Sent> sent_;
    bool open_ = false;
    std::function<void()> on_destroyed_;
};

// Runs a task on the runtime and waits for its end with a generous limit.
template <class T>
T run_chat_task(Runtime& rt, asio::awaitable<T> task) {
    auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    // EXPECT is used because ASSERT needs a function returning void. An exception thrown by the
    // task comes out of get() below.
    EXPECT_EQ(future.wait_for(120s), std::future_status::ready);
    return future.get();
}

struct ChatFixture {
    explicit ChatFixture(bool with_store = true) {
        LlmRuntimeOptions o;
        // Neither path is created here, so the model counts as missing until a test writes the
        // file or replaces model_ready.
        o.server_path = dir.path() / "no-llama-server";
        o.model_path = dir.path() / "none.gguf";
        llm = std::make_unique<LlmRuntime>(rt, o);
        app = std::make_shared<ChatApp>(rt, *llm, windows);
        if (with_store) {
            auto s = open_store(dir.path() / "norvik.db");
            // A failed open marks the test as failed, but construction goes on without a store.
            EXPECT_TRUE(s.has_value());
            if (s) app->store = *s;
        }
        app->machine = "host\\user";
        app->accepted = std::make_shared<AcceptedPaths>();
        app->pet.say = [this](const std::string& text, ChatPet::Mood, std::optional<std::uint32_t>) {
            std::lock_guard lock(said_mutex);
            said.push_back(text);
        };
        fill_default_seams(*app);
    }
    // Stops the runtime before any member is destroyed, since its tasks use the app, the windows
    // and said.
    ~ChatFixture() { rt.shutdown(); }

    // Members are destroyed in reverse order: the app goes before the windows, model runtime and
    // runtime it refers to, and the folder goes last.
    test::TempDir dir{"norvik-chat"};
    Runtime rt{2, 4};
    std::unique_ptr<LlmRuntime> llm;
    RecordingWindows windows;
    std::shared_ptr<ChatApp> app;
    std::mutex said_mutex;
    std::vector<std::string> said;
};

}  // namespace norvik::chat::test_support
