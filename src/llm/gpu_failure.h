#pragma once
// A graphics-card failure made permanent in the settings, and the proposal
// to go back to the small model when the large one is configured.
#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "llm/model_context.h"

namespace norvik {

// After each reading of documents: when the runtime fell back from the
// graphics card in this run, saves llm.gpu_failed and, with the large model
// configured, asks a few seconds later whether to return to the small one.
// Never waits and never fails.
void note_gpu_failure(ModelContext& ctx);

// The question task that note_gpu_failure starts.
asio::awaitable<void> propose_small_model(ModelContext& ctx);

// A model chosen in a question: switched to at once when its file is on
// disk, otherwise downloaded first; the pet tells the outcome.
asio::awaitable<void> switch_model_and_tell(ModelContext& ctx, ModelInfo info);

}  // namespace norvik
