#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "app/startup.h"

namespace norvik::app {

struct RunFolders {
    std::filesystem::path normal_data;
    std::filesystem::path data;
    std::filesystem::path models;
    std::filesystem::path logs;
};

// Folders of this run (portable base, demo data folder or the user's
// application-data folder), created in order.
std::expected<RunFolders, std::string> prepare_run_folders(const StartupContext& ctx);

// The application's setup step: folders, logging, the run-mode line and the
// notices collected before logging existed.
std::expected<RunFolders, std::string> setup_app(StartupContext ctx);

}  // namespace norvik::app
