#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvik::platform {

inline constexpr std::string_view kAppIdentifier = "com.quarnet.norvik";

// The user's application-data folder for the identifier
// ($XDG_DATA_HOME/<id>, default ~/.local/share/<id>); not created here.
std::expected<std::filesystem::path, std::string> app_data_dir();

// The user's cache folder for the identifier ($XDG_CACHE_HOME/<id>).
std::expected<std::filesystem::path, std::string> app_cache_dir();

enum class UserBase { config, data, cache };
// The user's base folder of that kind as this process's environment names it
// ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, else their defaults
// under HOME), without the identifier.
std::expected<std::filesystem::path, std::string> user_base_dir(UserBase which);

}  // namespace norvik::platform
