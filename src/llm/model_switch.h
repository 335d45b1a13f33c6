#pragma once
// The one place where the configured model changes: the settings first, then
// the runtime, without cutting off a request in progress.
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "llm/model_context.h"

namespace norvik {

// Writes the choice into the settings and points the runtime at the new file,
// stopping a running server so the next request starts it with that model.
// One switch lock covers it all, so concurrent switches never leave the
// settings naming one model and the runtime serving another. The error is a
// user sentence in the UI language.
asio::awaitable<std::expected<void, std::string>> apply_model_choice(ModelContext& ctx, ModelInfo info);

}  // namespace norvik
