#pragma once
// config.json on the disk: the one routine that writes it, and the names under
// which a damaged file is set aside.
#include <expected>
#include <filesystem>

#include "settings/config.h"
#include "settings/settings_error.h"

namespace norvik {

// "config.json" -> "config.json.tmp", beside it.
std::filesystem::path config_temp_path(const std::filesystem::path& file);

// The first free name among config.json.bak, config.json.bak-2 ...
// config.json.bak-999; "troppe copie di config.json messe da parte" when all
// are taken. Only looks; creates nothing.
std::expected<std::filesystem::path, SettingsError> config_backup_path(const std::filesystem::path& file);

// Writes `config` to `file` so that a crash leaves the old or the new text:
// - a file on disk that no longer reads as a Config is first copied to
//   config_backup_path (warning "config.json non valido messo da parte in {}");
// - nothing is written when the file already holds exactly this text;
// - the folder must exist: when it vanished (a removed drive) the answer is
//   Kind::folder_gone and nothing is created anywhere else.
// Blocking; takes no lock (callers after start hold the settings save lock).
std::expected<void, SettingsError> save_config(const std::filesystem::path& file, const Config& config);

}  // namespace norvik
