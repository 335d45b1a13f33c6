#pragma once
// The bodies of the commands get_hardware, set_model and delete_model. Each
// answers with a fresh hardware report or with a sentence for the page.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "llm/hardware_report.h"
#include "llm/model_context.h"

namespace norvik {

using ModelCommandResult = std::expected<HardwareReport, std::string>;

asio::awaitable<ModelCommandResult> get_hardware(ModelContext& ctx);
asio::awaitable<ModelCommandResult> set_model(ModelContext& ctx, std::string id);
asio::awaitable<ModelCommandResult> delete_model(ModelContext& ctx, std::string id);

// Removes the model file, its partial file and the marker, in that order; a
// file that resists is tried again every 200 ms, 11 times in all.
std::expected<void, std::error_code> delete_model_files(const std::filesystem::path& model_path, const ModelInfo& info,
                                                        std::chrono::milliseconds retry_pause = std::chrono::milliseconds(200));

}  // namespace norvik
