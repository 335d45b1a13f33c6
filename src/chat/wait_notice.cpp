/*
 * Turns the state of the model into a short line in the pet's bubble while a chat turn waits.
 * tell_while_waiting wakes once per period, asks model_wait for the reason and passes the text of
 * a new reason to TurnBubble, which lets it through only if no answer of this turn or a later one
 * has begun. The first refusal ends the loop.
 */
#include "chat/wait_notice.h"

#include <algorithm>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "chat/chat_app.h"
#include "core/language.h"
#include "core/log.h"
#include "llm/llm_runtime.h"

namespace norvik::chat {

ModelWait model_wait(const LlmRuntime& llm, bool reading) {
    const bool queued = llm.chat_waiting.load() > 0;
    if (queued && reading) return ModelWait::reading;
    if (llm.starting.load()) return ModelWait::starting;
    if (queued) return ModelWait::busy;
    return ModelWait::none;
}

std::string_view model_wait_text(ModelWait wait) {
    switch (wait) {
        case ModelWait::reading: return pick("Un attimo, sto ancora leggendo!", "Just a moment, I'm still reading!");
        case ModelWait::starting:
            return pick("Sto accendendo il mio cervello: un attimo…", "I'm switching my brain on: just a moment…");
        case ModelWait::busy:
            return pick("Un attimo: il mio cervello finisce un'altra cosa.",
                        "Just a moment: my brain is finishing something else.");
        case ModelWait::none: break;
    }
    return {};
}

bool TurnBubble::say_while_waiting(std::uint64_t turn, const std::function<void()>& say) {
    // say runs with the lock held, so answer_begins waits for a line in progress and no line of
    // that turn can follow it. say must not call back into the same TurnBubble: it would lock the
    // mutex twice.
    std::lock_guard lock(mutex_);
    if (answered_ >= turn) return false;
    say();
    return true;
}

void TurnBubble::answer_begins(std::uint64_t turn) {
    std::lock_guard lock(mutex_);
    answered_ = std::max(answered_, turn);
}

asio::awaitable<void> tell_while_waiting(ChatApp& app, std::uint64_t turn, std::chrono::milliseconds period) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    ModelWait said = ModelWait::none;
    for (;;) {
        timer.expires_after(period);
        co_await timer.async_wait(asio::use_awaitable);
        const ModelWait now = model_wait(app.llm, app.tidy.reading());
        // said keeps the last spoken reason through a pause, so busy, none, busy speaks once.
        if (now == ModelWait::none || now == said) continue;
        const std::string text(model_wait_text(now));
        const bool spoke =
            app.answer_bubble.say_while_waiting(turn, [&] { app.pet.say(text, ChatPet::Mood::info, std::nullopt); });
        if (!spoke) co_return;
        log::get("norvik_lib::chat")->info("chat: il turno {} aspetta il modello: {}", turn, text);
        said = now;
    }
}

}  // namespace norvik::chat
