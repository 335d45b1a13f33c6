#pragma once
// The answer task: one per chat message. It decides what the message asks for
// (the stop-reading request, the keyword rules, then the model's router), runs
// the branch for it and ends the turn through emit_chat_done exactly once. An
// abort through its cancellation slot stops it at its next waiting point; an
// aborted run never ends its turn.
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "chat/chat_turns.h"
#include "chat/intent/chat_intent.h"

namespace norvik::chat {

struct ChatApp;

// `keep` keeps the task's cancellation signal alive while the task runs.
asio::awaitable<void> chat_answer_task(std::shared_ptr<ChatApp> app, std::uint64_t turn, std::string text,
                                       std::shared_ptr<asio::cancellation_signal> keep);

// What a branch receives.
struct TurnContext {
    ChatApp& app;
    std::uint64_t turn;
    std::string question;  // the first 1000 characters of the message
    std::string message;   // the whole cleaned message
    TurnExtras extras;
};

// The model's file is missing: its download starts (not in a demo run) and
// the turn ends with the reason, or with the download's failure when it
// failed at once (offline).
asio::awaitable<TurnOutcome> missing_brain(ChatApp& app);

// The branches, each yielding the turn's outcome.
asio::awaitable<TurnOutcome> conversation_branch(TurnContext& t);
asio::awaitable<TurnOutcome> writing_branch(TurnContext& t, WritingRequest request);
asio::awaitable<TurnOutcome> search_branch(TurnContext& t, SearchPlace place);
asio::awaitable<TurnOutcome> reminder_branch(TurnContext& t);
asio::awaitable<TurnOutcome> note_branch(TurnContext& t, std::string text);
asio::awaitable<TurnOutcome> spending_branch(TurnContext& t);
asio::awaitable<TurnOutcome> document_branch(TurnContext& t, DocumentQuestion question);

// The search of the PC's folders with an optional lead-in note.
asio::awaitable<TurnOutcome> search_pc_for_chat(ChatApp& app, std::optional<std::string> note, std::string text,
                                                std::uint64_t turn);

}  // namespace norvik::chat
