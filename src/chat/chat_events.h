#pragma once
// The chat's three events to the pages. A failed emission is logged as a
// warning and otherwise ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/hit.h"

namespace norvik::chat {

class ChatWindows;

struct ChatResults {
    std::uint64_t id = 0;
    std::vector<search::Hit> hits;
    bool searching = false;
    std::optional<std::string> note;
};

// {"id", "delta"}.
nlohmann::ordered_json chat_delta_json(std::uint64_t turn, std::string_view delta);
// {"id", "hits", "searching", "note"}; note null when absent.
nlohmann::ordered_json chat_results_json(const ChatResults& results);
// {"id", "text", "error", "copy"}.
nlohmann::ordered_json chat_done_json(std::uint64_t turn, std::string_view text,
                                      const std::optional<std::string>& error, const std::optional<std::string>& copy);

// A payload as the bridge takes it, in its key order; bytes that are not
// UTF-8 become U+FFFD.
nlohmann::json plain_json(const nlohmann::ordered_json& payload);

void emit_chat_delta(ChatWindows& windows, std::uint64_t turn, std::string_view delta);
void emit_chat_results(ChatWindows& windows, const ChatResults& results);

}  // namespace norvik::chat
