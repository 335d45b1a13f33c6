#pragma once
// Where the web engine of a run keeps its data and cache.
#include <expected>
#include <optional>
#include <string>

#include "app/startup.h"
#include "shell/app_config.h"
#include "shell/web_host.h"

namespace norvik::app {

// Portable runs: the shell's folder override; demo runs: the demo data folder;
// installed runs: the user's cache folder of the identifier, else, with no
// usable cache folder or home, the user's private temporary folder (never a
// folder that other users share). The error is a user text.
std::expected<shell::WebDataFolders, std::string> web_folders_of_run(
    const StartupContext& ctx, const std::optional<shell::AppFolders>& folder_override);

}  // namespace norvik::app
