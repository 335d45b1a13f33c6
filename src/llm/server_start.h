#pragma once
// One start attempt of llama-server; used only by ensure_llama_server.
#include <expected>
#include <memory>

#include <asio/awaitable.hpp>

#include "llm/llm_runtime.h"

namespace norvik {

struct StartFailure {
    LlmError error;
    // The graphics card is to blame: the GPU-mode process died while loading,
    // or stopped answering /health after a failed warm-up.
    bool gpu_blamed = false;
    // Another program took the port meanwhile (alone or beside our server):
    // retried on a new port, never blamed on the card.
    bool port_taken = false;
    // It ran out of time (the readiness deadline, a warm-up without answer).
    bool timed_out = false;
};

// Starts, waits until ready and, in GPU mode, warms up; a failed attempt
// leaves no process behind.
asio::awaitable<std::expected<std::unique_ptr<LlamaServer>, StartFailure>> start_llama_server(LlmRuntime& rt,
                                                                                               bool gpu,
                                                                                               bool fresh_log);

// The 173-byte sample line of the warm-up document.
extern const std::string_view kWarmupSentence;

// A free TCP port on 127.0.0.1 as the system hands it out.
std::expected<std::uint16_t, IoError> free_local_port();

}  // namespace norvik
