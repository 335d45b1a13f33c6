#pragma once
// Assembles the application: single instance, drop listener, managed states,
// command handler, windows.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/startup.h"

namespace norvik::app {

struct BuildOutcome {
    std::unique_ptr<App> app;   // null when this start was handed to the running one
    bool handed_over = false;
};

// Notices met while building (no display, no single instance) are added to
// `ctx` for the setup step to log. The error is the shell's refusal.
std::expected<BuildOutcome, std::string> build_application(StartupContext& ctx, const shell::AppConfig& config,
                                                           const std::vector<std::string>& args);

}  // namespace norvik::app
