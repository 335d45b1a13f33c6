/*
 * Carries one chat message from its text to the event that closes the turn. chat_answer_task first
 * handles a request to stop reading aloud, then runs decide_and_answer beside a companion that
 * explains long waits. That step finds the intent and run_branch hands it to one branch, whose
 * outcome travels back up to be sent. The branches share the turn's context, where they leave
 * extras for the closing event. An aborted turn sends nothing from here.
 */
#include "chat/answer_task.h"

#include <asio/this_coro.hpp>

#include "chat/calc/calculator.h"
#include "chat/chat_app.h"
#include "chat/conversation/chat_prompt.h"
#include "chat/conversation/chat_replies.h"
#include "chat/intent/focus_request.h"
#include "chat/intent/intent_router.h"
#include "chat/intent/message_text.h"
#include "chat/intent/model/model_requests.h"
#include "chat/keyword_phase.h"
#include "chat/loggers.h"
#include "chat/stream_answer.h"
#include "chat/wait_notice.h"
#include "core/beside_work.h"
#include "core/local_date.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

bool about_document(const ChatIntent& intent) {
    return std::holds_alternative<intent::Search>(intent) || std::holds_alternative<intent::Document>(intent) ||
           std::holds_alternative<intent::Writing>(intent);
}

// Starts or stops the focus session and answers how it went.
asio::awaitable<TurnOutcome> focus_from_chat(ChatApp& app, FocusRequest request) {
    // Stopping reports whether a session was running, so the reply can differ when there was
    // nothing to stop. The 0 fills the minutes, which only a start has.
    if (request.kind == FocusRequest::Kind::Stop) {
        const bool was_running = co_await app.focus.stop_focus();
        co_return focus_reply(request, 0, was_running);
    }
    const std::uint32_t minutes = focus_minutes(request, app.focus.configured_minutes());
    co_await app.focus.start_focus(minutes);
    co_return focus_reply(request, minutes, false);
}

// Tries the alternatives in turn; an intent that matches none of them is answered as plain
// conversation.
asio::awaitable<TurnOutcome> run_branch(TurnContext& t, ChatIntent intent) {
    if (auto* s = std::get_if<intent::Search>(&intent)) co_return co_await search_branch(t, s->place);
    if (std::holds_alternative<intent::Reminder>(intent)) co_return co_await reminder_branch(t);
    if (auto* n = std::get_if<intent::Note>(&intent)) co_return co_await note_branch(t, n->text);
    if (std::holds_alternative<intent::Spending>(intent)) co_return co_await spending_branch(t);
    if (auto* d = std::get_if<intent::Document>(&intent)) co_return co_await document_branch(t, d->question);
    if (auto* f = std::get_if<intent::Focus>(&intent)) co_return co_await focus_from_chat(t.app, f->request);
    if (std::holds_alternative<intent::Calculation>(intent)) {
        co_return calc_failed_reply(evaluate_calculation(clean_message(t.question), local_now().date));
    }
    if (auto* w = std::get_if<intent::Writing>(&intent)) co_return co_await writing_branch(t, w->request);
    if (std::holds_alternative<intent::Help>(intent)) co_return std::string(chat_help_text());
    co_return co_await conversation_branch(t);
}

// The intent (keyword rules, then the model's router) and its branch.
asio::awaitable<TurnOutcome> decide_and_answer(TurnContext& t, const std::string& text, bool& writing) {
    ChatApp& app = t.app;
    // Read before the rules run, because the same words can mean something else once a document is
    // attached.
    const bool has_document = app.state.with([](ChatStateData& d) { return d.document.has_value(); });
    std::optional<ChatIntent> decided = keyword_intent(text, has_document);
    if (!decided) decided = co_await route_with_model(app.llm, t.question, app.model_ready());
    ChatIntent intent = std::move(*decided);
    chat_log()->info("chat: intento {}", intent_log_name(intent));

    t.extras.about_document = about_document(intent);
    // Set through the reference before the branch starts, so the caller knows which text to close
    // the turn with even if the branch throws.
    writing = std::holds_alternative<intent::Writing>(intent);
    co_return co_await run_branch(t, std::move(intent));
}

}  // namespace

// The parameters are taken by value and so live in the coroutine's frame: the app and the
// cancellation signal stay alive until the task ends, though the signal is never used here.
asio::awaitable<void> chat_answer_task(std::shared_ptr<ChatApp> app_ptr, std::uint64_t turn, std::string text,
                                       std::shared_ptr<asio::cancellation_signal> keep) {
    (void)keep;
    ChatApp& app = *app_ptr;
    // One copy of the message is cut to kRouterMessageChars and the other stays whole, so a long
    // text given for writing isn't shortened by the router's limit.
    TurnContext t{app, turn, std::string(utf8_prefix(text, kRouterMessageChars)), text, {}};

    const std::string normal(trim_punctuation(normalize_for_intent(text)));
    // stop_reading is called only when the words ask for it. If it returns false the message goes
    // on as an ordinary turn.
    if (asks_to_stop_reading(split_words(normal)) && app.tidy.stop_reading()) {
        chat_log()->info("chat: interrompi la lettura");
        emit_chat_done(app, turn, text, std::string(stopped_reading_text()), {});
        co_return;
    }

    // While the turn waits for the model, the bubble says why. Every turn
    // ends with words the user sees: a step that fails without a sentence of
    // its own, or answers nothing, still gets one.
    bool writing = false;
    // Only kept here and logged after the abort check, so a step that threw because of an abort
    // leaves no error in the log.
    std::optional<std::string> failure;
    // This sentence remains the outcome if the step throws before giving one.
    TurnOutcome outcome = std::unexpected(std::string(lost_thread_text()));
    try {
        outcome = co_await with_companion(decide_and_answer(t, text, writing),
                                          tell_while_waiting(app, turn, app.wait_check));
    } catch (const std::exception& e) {
        failure = e.what();
    }

    // An abort that arrived while the last step ran: the aborting side ends the turn.
    const auto cancel = co_await asio::this_coro::cancellation_state;
    if (cancel.cancelled() != asio::cancellation_type::none) co_return;
    if (failure) chat_log()->error("chat: risposta interrotta: {}", *failure);
    if (outcome && trim_unicode(*outcome).empty()) {
        chat_log()->warn("chat: risposta vuota");
        outcome = std::unexpected(std::string(nothing_to_say_text()));
    }
    emit_chat_done(app, turn, writing ? t.message : t.question, outcome, t.extras);
}

asio::awaitable<TurnOutcome> conversation_branch(TurnContext& t) {
    ChatApp& app = t.app;
    if (!app.model_ready()) co_return co_await missing_brain(app);
    const auto build = [&] {
        // The lock covers only the building of the prompt and is released before the wait for the
        // model, so other users of the history aren't held up.
        std::lock_guard lock(app.conversation.mutex);
        return build_chat_messages(app.settings(), app.conversation.history, t.question);
    };
    auto result = co_await stream_chat_answer(app, t.turn, nullptr, build());
    if (!result && is_context_overflow(result.error())) {
        chat_log()->warn("chat: prompt oltre il contesto, svuoto la storia e riprovo");
        {
            std::lock_guard lock(app.conversation.mutex);
            // Emptied in the shared conversation, so later turns start without the old history
            // too. The second build then reads the emptied history, and a second overflow isn't
            // tried again.
            truncate_chat_history(app.conversation.history, 0);
        }
        result = co_await stream_chat_answer(app, t.turn, nullptr, build());
    }
    co_return brain_error_reply(result);
}

}  // namespace norvik::chat
