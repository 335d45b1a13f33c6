#pragma once
// The welcome window of the first start, its two commands, and the check of
// every later start that proposes the catalogue model that suits this machine
// better, once in the life of the settings.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "llm/model_context.h"
#include "platform/system_info.h"
#include "settings/config.h"
#include "settings/neighbours.h"

namespace norvik {

struct FirstRunContext {
    ModelContext& model;             // settings, downloads, runtime, the models folder
    platform::MemoryInfo memory;     // measured at start
    SettingsNeighbours neighbours;   // with fallbacks
};

// The catalogue model whose digest the settings name, else none (a model
// chosen by hand).
std::optional<ModelInfo> current_catalogue_model(const Config& settings);

// The memory figures, without the graphics adapter when it is to be ignored.
platform::MemoryInfo clone_model_choice(const platform::MemoryInfo& figures, bool ignore_adapter);

// The model that suits these figures; none below 5.5 GiB.
std::optional<ModelInfo> recommended_model(const platform::MemoryInfo& figures, bool portable);

// hardware.model_proposed := true; the settings now in force, or the message.
std::expected<Config, std::string> mark_model_proposed(SettingsAccess& settings, std::string_view what);

// Spawned once per start; nobody waits for it.
asio::awaitable<void> first_run_check(FirstRunContext& ctx);

// The welcome's last step (close) or its model choice (no close).
asio::awaitable<std::expected<void, std::string>> finish_welcome(FirstRunContext& ctx, bool close);

// The settings page's button: the welcome again.
asio::awaitable<std::expected<void, std::string>> open_welcome(FirstRunContext& ctx);

}  // namespace norvik
