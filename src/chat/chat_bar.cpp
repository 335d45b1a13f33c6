// The chat bar window: opening beside the pet with the prompt warm-up and the
// idle watch, closing, sizing.
#include <algorithm>
#include <cmath>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "chat/chat_commands.h"
#include "chat/conversation/chat_prompt.h"
#include "chat/loggers.h"
#include "llm/llm_runtime.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;

constexpr int kCreateRetries = 40;
constexpr auto kIdleCheck = 10s;
constexpr auto kIdleLimit = 120s;

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Makes the server read the chat's fixed prompt before the first message.
// Never queues behind other work: a busy permit means no warm-up.
asio::awaitable<void> warm_chat_prompt(std::shared_ptr<ChatApp> app) {
    nlohmann::json body;
    {
        std::lock_guard lock(app->conversation.mutex);
        body = build_chat_messages(app->settings(), app->conversation.history, ".");
    }
    LlmRuntime& llm = app->llm;
    llm.busy.fetch_add(1);
    AsyncLock::Guard permit = llm.request_permit.try_lock();
    if (!permit.owns()) {
        llm.busy.fetch_sub(1);
        co_return;
    }
    llm.chat_last.store(true);
    auto endpoint = co_await ensure_llama_server(llm);
    if (!endpoint) {
        permit.release();
        llm.busy.fetch_sub(1);
        chat_log()->warn("pre-riscaldamento della chat: {}", endpoint.error().display());
        co_return;
    }
    body["stream"] = false;
    body["max_tokens"] = 1;
    const auto answer = co_await post_json(*endpoint, body.dump(), 60s);
    llm.touch();
    permit.release();
    llm.busy.fetch_sub(1);
    if (!answer) chat_log()->warn("pre-riscaldamento della chat: {}", answer.error().display());
}

asio::awaitable<void> chat_idle_watch(std::shared_ptr<ChatApp> app, std::uint64_t generation) {
    for (;;) {
        co_await sleep_for(kIdleCheck);
        bool idle = false;
        std::uint64_t current = 0;
        {
            std::lock_guard lock(app->conversation.mutex);
            const auto& c = app->conversation;
            idle = c.turn_counter == c.last_finished_turn &&
                   (!c.last_activity || std::chrono::steady_clock::now() - *c.last_activity >= kIdleLimit);
            current = c.bar_generation;
        }
        if (current != generation || !app->windows.exists()) co_return;
        if (!idle) continue;
        chat_log()->info("chat inattiva: chiudo la barra");
        if (const auto closed = close_chat_bar(*app); !closed) chat_log()->warn("chiusura della chat: {}", closed.error());
        co_return;
    }
}

// A window of this opening round or a later one is up: another opening
// made it while this one waited.
bool newer_bar_open(ChatApp& app, std::uint64_t generation) {
    std::uint64_t current = 0;
    {
        std::lock_guard lock(app.conversation.mutex);
        current = app.conversation.bar_generation;
    }
    return current >= generation && app.llm.chat_bar_open.load() && app.windows.exists();
}

}  // namespace

int clamp_bar_height(double height) {
    if (!std::isfinite(height)) return kBarHeight;
    return static_cast<int>(std::clamp(height, static_cast<double>(kBarHeight), static_cast<double>(kBarMaxHeight)));
}

VoidResult chat_resize(ChatApp& app, double height) {
    if (!app.windows.exists()) return {};
    auto resized = app.windows.resize(clamp_bar_height(height));
    if (resized) app.pet.place_chat_beside_pet();
    return resized;
}

namespace {

asio::awaitable<VoidResult> open_bar_window(std::shared_ptr<ChatApp> app) {
    {
        std::lock_guard lock(app->conversation.mutex);
        app->conversation.last_activity = std::chrono::steady_clock::now();
    }
    // A window that was told to go (or went) cleared `chat_bar_open`: while it
    // lingers it is no bar to show again, and the new one waits for its label.
    if (app->llm.chat_bar_open.load() && app->windows.exists()) {
        app->pet.place_chat_beside_pet();
        if (auto shown = app->windows.show(); !shown) co_return shown;
        co_return app->windows.focus();
    }
    if (app->model_ready()) app->runtime.spawn(warm_chat_prompt(app));

    // The generation this window will carry; an older window's end must not
    // clear the flag of a newer one.
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(app->conversation.mutex);
        generation = app->conversation.bar_generation + 1;
    }
    std::weak_ptr<ChatApp> weak = app;
    const auto on_destroyed = [weak, generation] {
        const auto a = weak.lock();
        if (!a) return;
        std::lock_guard lock(a->conversation.mutex);
        if (a->conversation.bar_generation == generation) a->llm.chat_bar_open.store(false);
    };
    for (int attempt = 0;; ++attempt) {
        const auto created = app->windows.create(on_destroyed);
        if (created) break;
        if (!created.error().label_taken || attempt >= kCreateRetries) co_return std::unexpected(created.error().text);
        // The label is held either by the old window on its way out, which is
        // waited for, or by the window an opening at the same moment made.
        if (newer_bar_open(*app, generation)) co_return VoidResult{};
        co_await sleep_for(50ms);
    }
    {
        std::lock_guard lock(app->conversation.mutex);
        app->conversation.bar_generation = generation;
    }
    app->llm.chat_bar_open.store(true);
    app->llm.touch();
    app->pet.place_chat_beside_pet();
    if (auto shown = app->windows.show(); !shown) co_return shown;
    if (auto focused = app->windows.focus(); !focused) chat_log()->warn("focus della chat: {}", focused.error());
    app->pet.set_anim(ChatPet::Anim::listen);
    {
        std::lock_guard lock(app->conversation.mutex);
        app->conversation.last_activity = std::chrono::steady_clock::now();
    }
    app->runtime.spawn(chat_idle_watch(app, generation));
    co_return VoidResult{};
}

}  // namespace

asio::awaitable<VoidResult> open_chat_bar(std::shared_ptr<ChatApp> app) {
    // The user types as soon as asking for the bar: those keys are its. A
    // bar that does not come must not keep the keyboard.
    app->windows.expect_typing();
    auto opened = co_await open_bar_window(app);
    if (!opened) app->windows.typing_not_coming();
    co_return opened;
}

VoidResult close_chat_bar(ChatApp& app) {
    cancel_running_answer(app.state);
    app.state.reset();
    forget_document_turns(app.conversation);
    if (app.windows.exists()) {
        if (auto destroyed = app.windows.destroy(); !destroyed) return destroyed;
        chat_log()->info("chat: barra chiusa");
    }
    app.llm.chat_bar_open.store(false);
    if (app.pet.current_anim() == ChatPet::Anim::listen) app.pet.set_anim(ChatPet::Anim::idle);
    return {};
}

}  // namespace norvik::chat
