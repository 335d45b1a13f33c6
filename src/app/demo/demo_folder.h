#pragma once
// The folder of a demo run: chosen, accepted only when empty or marked by
// `Norvik.demo`, locked for the run, and its `data` folder emptied.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::app {

inline constexpr const char* kDemoMarker = "Norvik.demo";
inline constexpr std::string_view kDemoMarkerText = "Norvik demo\n";

// Portable runs: `demo` inside the portable data folder. Installed runs:
// `Norvik-demo` inside the user's own 0700 temporary folder, never a fixed
// name in a folder other users can write. The error is a user-ready text.
std::expected<std::filesystem::path, std::string> demo_folder(
    const std::optional<std::filesystem::path>& portable_data);

// "La modalità demo non può usare {}: {}" in the current UI language.
std::string demo_refusal(const std::filesystem::path& folder, std::string_view error);

// Accepts, marks, locks (for the rest of the process) and empties the demo
// folder; answers its `data` folder, now empty, or a user-ready refusal.
// Links inside `data` are removed, never followed; nothing outside the demo
// folder is touched.
std::expected<std::filesystem::path, std::string> prepare_demo_folder(const std::filesystem::path& folder);

}  // namespace norvik::app
