/*
 * Works out the program's own data and cache folders from the environment. An absolute path in the
 * XDG variable wins, then a fixed subfolder of HOME; the paths are only built, not created on
 * disk.
 */
#include "platform/app_dirs.h"

#include <cstdlib>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::platform {
namespace {

// The user reads it when the start cannot find a folder for the program.
constexpr BiText kNoHome{"né {} né HOME indicano una cartella", "neither {} nor HOME names a folder"};

std::expected<std::filesystem::path, std::string> xdg_dir(const char* var, const char* home_default) {
    // A relative or empty value counts as unset, so the current folder never decides the result.
    if (const char* v = std::getenv(var); v && v[0] == '/') return std::filesystem::path(v) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::unexpected(fill(kNoHome.pick(), {var}));
    return std::filesystem::path(home) / home_default / kAppIdentifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::expected<std::filesystem::path, std::string> app_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace norvik::platform
