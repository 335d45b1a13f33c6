/*
 * Numbers chat turns, runs one answer task per accepted message and lets a turn end once. The
 * counter, the last finished turn, the running task's abort and the history sit in
 * app.conversation and are used here under its mutex. chat_send raises the counter, which silences
 * older turns, then aborts the older task and spawns the new one. The task's normal end, its
 * failure and the stop button can race; emit_chat_done lets the first one through and ignores the
 * rest.
 */
#include "chat/chat_turns.h"

#include <atomic>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "chat/answer_task.h"
#include "chat/chat_app.h"
#include "chat/chat_events.h"
#include "chat/conversation/chat_replies.h"
#include "chat/conversation/chat_text.h"
#include "core/log.h"

namespace norvik::chat {
namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

// A task that broke off with a failure of its own (not an abort) still ends
// its turn, so the bubble never keeps "…" with no end.
void end_broken_turn(ChatApp& app, std::uint64_t turn, const std::exception_ptr& failure) {
    // This default stays for an exception not derived from std::exception. The text goes to the
    // log alone; the user sees lost_thread_text().
    std::string what = "errore sconosciuto";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log::get("norvik_lib::chat")->error("chat: il turno {} si è interrotto: {}", turn, what);
    // The error outcome keeps the turn out of the history, and emit_chat_done ignores the call if
    // the turn was superseded or has already ended.
    emit_chat_done(app, turn, "", std::unexpected(std::string(lost_thread_text())), TurnExtras{});
}

// The answer task runs on a strand of its own, so its cancellation slot is
// only touched there; the abort is posted to it from any thread.
TaskAbort spawn_answer(const std::shared_ptr<ChatApp>& app, std::uint64_t turn, std::string text) {
    // Strand, signal and flag are shared because the abort function is stored in the conversation
    // and may be called after the task and its completion handler are gone.
    auto strand = std::make_shared<Strand>(asio::make_strand(app->runtime.io()));
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto aborted = std::make_shared<std::atomic<bool>>(false);
    TaskAbort abort = [strand, signal, aborted] {
        // Set before the emission is posted, so a task that breaks off because of the abort finds
        // the flag already true and is not reported as a broken turn.
        aborted->store(true);
        asio::post(*strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
    };
    asio::co_spawn(*strand, chat_answer_task(app, turn, std::move(text), signal),
                   asio::bind_cancellation_slot(signal->slot(), [app, turn, aborted](std::exception_ptr failure) {
                       if (failure && !aborted->load()) end_broken_turn(*app, turn, failure);
                   }));
    return abort;
}

}  // namespace

std::expected<std::uint64_t, std::string> chat_send(const std::shared_ptr<ChatApp>& app, std::string_view text) {
    std::string cleaned = clean_chat_text(text);
    if (cleaned.empty()) return std::unexpected(std::string(empty_message_text()));
    if (const auto topic = message_topic(cleaned)) app->pet.set_outfit(*topic);
    cancel_running_answer(app->state);

    TaskAbort older;
    std::uint64_t turn = 0;
    {
        std::lock_guard lock(app->conversation.mutex);
        // Taking the abort out under the lock hands it to a single caller: chat_cancel running at
        // the same time finds nullptr and does nothing with it.
        older = std::exchange(app->conversation.running_task, nullptr);
        // From here on an older turn no longer matches the counter, so its emit_chat_done returns
        // early. The counter also differs from last_finished_turn until this turn ends, which
        // keeps the idle watch from closing the bar.
        turn = ++app->conversation.turn_counter;
        app->conversation.last_activity = std::chrono::steady_clock::now();
    }
    if (older) older();
    app->pet.say("…", ChatPet::Mood::info, std::nullopt);
    app->pet.place_chat_beside_pet();

    TaskAbort mine = spawn_answer(app, turn, std::move(cleaned));
    bool superseded = false;
    {
        std::lock_guard lock(app->conversation.mutex);
        // The lock was released while the task was spawned, so another message may have come in.
        // If this is turn 5 and the counter already reads 6, storing the abort would overwrite the
        // one of turn 6; turn 5 aborts itself below instead.
        if (app->conversation.turn_counter == turn) {
            app->conversation.running_task = mine;
            app->conversation.running_turn = turn;
        } else {
            superseded = true;
        }
    }
    // A newer message came in meanwhile: this task stops too, whatever step it reached.
    if (superseded) mine();
    return turn;
}

void chat_cancel(ChatApp& app) {
    if (cancel_running_answer(app.state)) return;
    TaskAbort task;
    std::uint64_t turn = 0;
    {
        std::lock_guard lock(app.conversation.mutex);
        task = std::exchange(app.conversation.running_task, nullptr);
        // Read together with the abort, so the turn ended below is the one whose task is stopped,
        // even if a new message arrives after the unlock.
        turn = app.conversation.running_turn;
    }
    if (!task) return;
    task();
    // The cancelled text is passed as a value, not as an error, so the bubble shows it in the info
    // mood; the empty question keeps it out of the history. The call comes after the lock's scope
    // because emit_chat_done takes the same mutex.
    emit_chat_done(app, turn, "", std::string(cancelled_answer_text()), TurnExtras{});
}

void emit_chat_done(ChatApp& app, std::uint64_t turn, std::string_view question, const TurnOutcome& outcome,
                    const TurnExtras& extras) {
    // A waiting line that comes late never covers the end of the turn.
    app.answer_bubble.answer_begins(turn);
    {
        std::lock_guard lock(app.conversation.mutex);
        // A superseded turn, or one already ended by the stop button.
        if (app.conversation.turn_counter != turn || app.conversation.last_finished_turn == turn) return;
        if (outcome && !question.empty()) {
            push_chat_turn(app.conversation.history, ChatTurn{std::string(question), *outcome, extras.about_document});
        }
        app.conversation.running_task = nullptr;
        // Written under the same lock as the check above. If the stop button and the task both end
        // turn 7, the first sets this to 7 and the second returns before sending anything.
        app.conversation.last_finished_turn = turn;
        app.conversation.last_activity = std::chrono::steady_clock::now();
    }
    const bool bar_open = app.windows.exists();
    const ChatPet::Anim anim = app.pet.current_anim();
    // Only the talking and listening animations belong to the turn's end; another one that is
    // playing goes on undisturbed.
    if (anim == ChatPet::Anim::talk || anim == ChatPet::Anim::listen) {
        app.pet.set_anim(bar_open ? ChatPet::Anim::listen : ChatPet::Anim::idle);
    }
    const auto payload = outcome ? chat_done_json(turn, *outcome, std::nullopt, extras.copy)
                                 : chat_done_json(turn, "", outcome.error(), std::nullopt);
    const auto sent = app.windows.emit(event::chat_done, plain_json(payload));
    if (!sent) log_event_failure(event::chat_done, sent.error());
    if (outcome) {
        app.pet.say(*outcome, ChatPet::Mood::info, answer_bubble_ms(*outcome));
    } else {
        app.pet.say(outcome.error(), ChatPet::Mood::error, 6000);
    }
    if (bar_open) app.pet.place_chat_beside_pet();
}

}  // namespace norvik::chat
