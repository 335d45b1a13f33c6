#pragma once
// The chat's commands behind the pages and the menus: sending and stopping,
// the result cards' buttons, attaching a document, and the chat bar window
// (opening beside the pet with its warm-up and idle watch, closing, sizing).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "chat/chat_app.h"

namespace norvik::commands {
class CommandTable;
}

namespace norvik::chat {

// {"name", "pages", "chars", "truncated", "image_text"}, or the failure text.
asio::awaitable<std::expected<nlohmann::json, std::string>> chat_attach(std::shared_ptr<ChatApp> app,
                                                                       std::string path_text);
void chat_detach(ChatApp& app);

asio::awaitable<VoidResult> chat_open_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id);
asio::awaitable<VoidResult> chat_reveal_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id);
asio::awaitable<VoidResult> chat_undo_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id);

// Creates or shows the chat bar beside the pet.
asio::awaitable<VoidResult> open_chat_bar(std::shared_ptr<ChatApp> app);
// Stops the running search, forgets the document and the cards, closes the window.
VoidResult close_chat_bar(ChatApp& app);
// 360 × the height clamped to 56..376 (56 for a value that is no finite number).
VoidResult chat_resize(ChatApp& app, double height);
int clamp_bar_height(double height);

// The nine commands of the chat page and chat_open, answered through the
// ChatApp registered in the managed states.
void register_chat_commands(commands::CommandTable& table);

}  // namespace norvik::chat
