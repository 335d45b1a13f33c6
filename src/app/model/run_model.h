#pragma once
// Which model this run uses, and where the model server and its files are.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_paths.h"
#include "core/model_catalogue.h"
#include "platform/system_info.h"
#include "settings/config.h"

namespace norvik::app {

struct RunModel {
    ModelConfig model;
    std::uint32_t ctx_size = 0;
    std::optional<std::string> notice;  // for the start-up notices, in the UI language
};

// Logs the memory figures, then keeps the configured model unless it is the
// large catalogue model on a machine without its memory: then the small one
// stands in for this run when its file is complete. Never changes the settings.
RunModel choose_run_model(const Config& config, const std::filesystem::path& models_dir,
                          const platform::MemoryInfo& memory);

// The adapter as the log shows it: None, or Some(GpuInfo { name: "...", vram: N, unified: B }).
std::string gpu_debug_text(const std::optional<platform::GpuInfo>& gpu);

struct ModelServerPaths {
    std::filesystem::path server;
    std::filesystem::path libraries;
    std::filesystem::path model;
    std::filesystem::path log;
    std::filesystem::path pid_file;
};

// The demo folder (parent of the demo data folder) holds a demo run's pid file.
ModelServerPaths model_server_paths(const AppPaths& paths, const ModelConfig& run_model, bool demo);

}  // namespace norvik::app
