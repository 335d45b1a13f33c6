/*
 * Builds the JSON payloads the chat pages receive and sends two of them, the streamed delta and
 * the search results. A builder fills an ordered_json, plain_json turns it into the type the
 * windows emit, and emit_logged sends it and turns a failure into a log line. The payload that
 * ends a turn is only built here; emit_chat_done sends it with the same helpers.
 */
#include "chat/chat_events.h"

#include "chat/chat_app.h"
#include "core/log.h"

namespace norvik::chat {
namespace {

void emit_logged(ChatWindows& windows, std::string_view event, const nlohmann::ordered_json& payload) {
    const auto sent = windows.emit(event, plain_json(payload));
    if (!sent) log_event_failure(event, sent.error());
}

}  // namespace

nlohmann::json plain_json(const nlohmann::ordered_json& payload) {
    // The bridge takes plain JSON; the key order survives the dump. Bytes that
    // are not UTF-8 become U+FFFD rather than an exception that ends the turn.
    return nlohmann::json::parse(payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Shared with emit_chat_done, which emits its own event, so failed chat events read alike in the
// log.
void log_event_failure(std::string_view event, std::string_view error) {
    log::get("norvik_lib::chat")->warn("evento {} non inviato: {}", event, error);
}

nlohmann::ordered_json chat_delta_json(std::uint64_t turn, std::string_view delta) {
    nlohmann::ordered_json j;
    j["id"] = turn;
    j["delta"] = std::string(delta);
    return j;
}

nlohmann::ordered_json chat_results_json(const ChatResults& r) {
    nlohmann::ordered_json j;
    j["id"] = r.id;
    j["hits"] = nlohmann::ordered_json::array();
    for (const search::Hit& h : r.hits) j["hits"].push_back(search::hit_json(h));
    j["searching"] = r.searching;
    // Both branches are wrapped in ordered_json because a string and nullptr have no common type
    // for the conditional; the key stays present, with null, when there is no note.
    j["note"] = r.note ? nlohmann::ordered_json(*r.note) : nlohmann::ordered_json(nullptr);
    return j;
}

nlohmann::ordered_json chat_done_json(std::uint64_t turn, std::string_view text,
                                      const std::optional<std::string>& error, const std::optional<std::string>& copy) {
    nlohmann::ordered_json j;
    j["id"] = turn;
    j["text"] = std::string(text);
    j["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    j["copy"] = copy ? nlohmann::ordered_json(*copy) : nlohmann::ordered_json(nullptr);
    return j;
}

void emit_chat_delta(ChatWindows& windows, std::uint64_t turn, std::string_view delta) {
    emit_logged(windows, event::chat_delta, chat_delta_json(turn, delta));
}

void emit_chat_results(ChatWindows& windows, const ChatResults& results) {
    emit_logged(windows, event::chat_results, chat_results_json(results));
}

}  // namespace norvik::chat
