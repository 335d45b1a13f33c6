#pragma once
// A chat turn from the typed message to its end: chat_send numbers the turn,
// stops the answer still running and starts the answer task; emit_chat_done
// ends a turn once, remembering a successful exchange of the current turn and
// telling the pages and the bubble; chat_cancel is the page's stop button.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

namespace norvik::chat {

struct ChatApp;

// An answer text, or the error text the turn shows.
using TurnOutcome = std::expected<std::string, std::string>;

struct TurnExtras {
    std::optional<std::string> copy;  // a text the page offers with a Copy button
    bool about_document = false;
};

// The turn number, or "Scrivimi qualcosa." for a message with nothing in it.
std::expected<std::uint64_t, std::string> chat_send(const std::shared_ptr<ChatApp>& app, std::string_view text);

void chat_cancel(ChatApp& app);

// Only the current turn reports: a superseded turn sends nothing and joins no history.
void emit_chat_done(ChatApp& app, std::uint64_t turn, std::string_view question, const TurnOutcome& outcome,
                    const TurnExtras& extras);

}  // namespace norvik::chat
