#pragma once
// Which web engine draws the windows and where it keeps its data.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"

namespace norvik::app {

// On Linux the pages are drawn by the linked WebKitGTK: no runtime can be
// missing. The fixed-runtime folder beside the executable and the switch
// NORVIK_FORCE_FIXED_WEBVIEW are read and reported but change nothing. In a
// portable run the web data folder `webview` is made inside the data folder.
std::expected<std::vector<StartupNotice>, std::string> prepare_webview2(
    const std::filesystem::path& executable_dir, const std::optional<std::filesystem::path>& data_dir);

}  // namespace norvik::app
