/*
 * Streams one model answer to the pages and returns its full visible text. Each piece passes
 * through on_piece, which cleans and filters it, adds it to the answer and sends it on or holds it
 * back. After the stream ends the filter is flushed, the timing logged and the error or the text
 * returned.
 */
#include "chat/stream_answer.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "chat/chat_app.h"
#include "chat/chat_events.h"
#include "core/log.h"
#include "llm/llm_runtime.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

using Clock = std::chrono::steady_clock;

struct StreamState {
    Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> first_piece;
    std::uint32_t pieces = 0;
    std::string received;
    std::string answer;
    std::string unsent;
};

// With a filter, text is held back until a first citation has been accepted.
bool may_send(const CiteFilter* filter) { return !filter || !filter->cited.empty(); }

}  // namespace

asio::awaitable<std::expected<std::string, LlmError>> stream_chat_answer(ChatApp& app, std::uint64_t turn,
                                                                         CiteFilter* filter, nlohmann::json request) {
    StreamState s;
    const auto on_piece = [&](std::string_view piece) {
        if (!s.first_piece) {
            s.first_piece = Clock::now();
            app.answer_bubble.answer_begins(turn);
            app.pet.answer_streams();
            app.pet.set_anim(ChatPet::Anim::talk);
        }
        ++s.pieces;
        std::string clean(piece);
        std::erase(clean, '*');
        const std::string visible = filter ? cite_filter(*filter, clean) : clean;
        s.answer += visible;
        s.unsent += visible;
        // Held text gathers in `unsent`, so the first citation releases the whole backlog in one
        // delta.
        if (may_send(filter) && !s.unsent.empty()) {
            emit_chat_delta(app.windows, turn, s.unsent);
            s.unsent.clear();
        }
    };

    std::expected<void, LlmError> result;
    {
        // Held across the retry and the handling of a hung server, and released at the end of the
        // block.
        auto use = co_await ModelUse::begin(app.llm, true);
        result = co_await stream_chat_completion(app.llm, request, s.received, on_piece);
        // Retried only while nothing has been received; a second run after that would repeat text
        // already in the answer.
        if (!result && s.received.empty() && co_await fall_back_to_cpu(app.llm, result.error())) {
            log::get("norvik_lib::llm")
                ->warn("llama-server non ha risposto alla chat ({}): lo riavvio e riprovo", result.error().display());
            result = co_await stream_chat_completion(app.llm, request, s.received, on_piece);
        }
        if (!result) co_await stop_unresponsive_server(app.llm, result.error());
    }

    if (filter) {
        const std::string rest = finish_citations(*filter);
        s.answer += rest;
        s.unsent += rest;
        // Without any citation the held text is not sent, but it is still part of the returned
        // answer.
        if (!filter->cited.empty() && !s.unsent.empty()) emit_chat_delta(app.windows, turn, s.unsent);
    }
    if (s.first_piece) {
        const auto now = Clock::now();
        const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        const double since_first = std::chrono::duration<double>(now - *s.first_piece).count();
        // Counts the pieces after the first, as the clock starts with it: 21 pieces with 2 s since
        // the first give 10/s.
        const double rate = since_first > 0 ? static_cast<double>(s.pieces > 0 ? s.pieces - 1 : 0) / since_first : 0.0;
        log::get("norvik_lib::chat")
            ->info("chat: primo pezzo dopo {} ms, {} pezzi in {} ms totali ({:.0f}/s)", ms(*s.first_piece - s.start),
                   s.pieces, ms(now - s.start), rate);
    }
    // Checked last, so pieces sent before an error stay on the page although the caller gets only
    // the error.
    if (!result) co_return std::unexpected(result.error());
    co_return s.answer;
}

// Sends only the note, so the text itself should already have been streamed for this turn.
std::string append_reply_note(ChatApp& app, std::uint64_t turn, std::string text,
                              const std::optional<std::string>& note) {
    if (!note) return text;
    emit_chat_delta(app.windows, turn, "\n\n" + *note);
    return fmt::format("{}\n\n{}", text, *note);
}

}  // namespace norvik::chat
