#pragma once
// A chat turn that has to wait for the model says so in the bubble instead of
// showing "…" with no end: the model is busy with a reading of documents,
// its server is still starting, or it finishes other work first. The lines
// stop once the turn's answer begins to stream, and never cover it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include <asio/awaitable.hpp>

namespace norvik {
class LlmRuntime;
}

namespace norvik::chat {

struct ChatApp;

enum class ModelWait { none, reading, starting, busy };

// Why a chat turn waits at this moment: a reading that holds the model comes
// first, then a server start, then any other use of the model.
ModelWait model_wait(const LlmRuntime& llm, bool reading);

// The bubble's line for a wait; empty for none.
std::string_view model_wait_text(ModelWait wait);

// The bubble during the turns: waiting lines for a turn may be said only
// until its answer begins (or a newer turn's does). Any thread.
class TurnBubble {
public:
    // Runs `say` unless the answer of `turn` or of a later turn has begun;
    // true when it ran.
    bool say_while_waiting(std::uint64_t turn, const std::function<void()>& say);
    // The answer of `turn` begins to show: no waiting line for it from now on.
    void answer_begins(std::uint64_t turn);

private:
    std::mutex mutex_;
    std::uint64_t answered_ = 0;  // the latest turn whose answer began
};

// Runs beside a turn's work until it is cancelled: every `period` it looks
// why the turn waits and says the line when the reason changed.
asio::awaitable<void> tell_while_waiting(ChatApp& app, std::uint64_t turn, std::chrono::milliseconds period);

}  // namespace norvik::chat
