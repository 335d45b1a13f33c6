#pragma once
// The application's setup step: everything a run needs before the pet shows.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "app/startup/startup_inputs.h"
#include "core/runtime.h"

namespace norvik::app {

struct RunFolders {
    std::filesystem::path normal_data;
    std::filesystem::path data;
    std::filesystem::path models;
    std::filesystem::path logs;
};

// Folders of this run (portable base, demo data folder or the user's
// application-data folder), created in order: data, models, logs.
std::expected<RunFolders, std::string> prepare_run_folders(const StartupContext& ctx);

struct SetupOutcome {
    std::shared_ptr<AppState> state;
    StartupTaskInputs startup;
};

struct SetupHooks {
    Runtime& runtime;
    std::filesystem::path executable;
    // Ends the run (from any thread), e.g. when the data folder vanished.
    std::function<void(int)> request_exit;
};

// Runs the steps in their fixed order; a failure of folders, logging,
// settings or the executable's path is a setup error, every other failure is
// logged and the run goes on.
std::expected<SetupOutcome, std::string> setup_app(SetupHooks hooks, StartupContext ctx);

}  // namespace norvik::app
