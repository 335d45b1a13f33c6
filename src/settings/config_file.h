#pragma once
// config.json on the disk: the one routine that writes it, and the names under
// which a damaged file is set aside.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/config.h"
#include "settings/settings_error.h"

namespace norvik {

// config.json as the start and every save find it. Both judge it by this one
// reading, so a file the start calls damaged is never taken for valid by a
// save that then replaces it without keeping a copy.
struct ConfigOnDisk {
    enum class State {
        missing,     // nothing under the name
        not_a_file,  // a folder, FIFO, device or socket: nothing of the user's to keep
        unreadable,  // a file not read whole (too big, refused) or whose bytes are not UTF-8
        damaged,     // read, but not a settings text
        valid,
    };
    State state = State::missing;
    std::string why;                   // not_a_file, unreadable: the error; damaged: the parser's message
    std::optional<std::string> bytes;  // what was read, when it was
    std::optional<Config> config;      // valid only
};

// Reads like any outside file: never waits on a FIFO, never reads past 1 MiB.
ConfigOnDisk read_config_file(const std::filesystem::path& file);

// "config.json" -> "config.json.tmp", beside it.
std::filesystem::path config_temp_path(const std::filesystem::path& file);

// The first free name among config.json.bak, config.json.bak-2 ...
// config.json.bak-999; "troppe copie di config.json messe da parte" when all
// are taken. Only looks; creates nothing.
std::expected<std::filesystem::path, SettingsError> config_backup_path(const std::filesystem::path& file);

// Writes `config` to `file` so that a crash leaves the old or the new text:
// - a file on disk that is unreadable or no longer reads as a Config is first
//   copied to config_backup_path (warning "config.json non valido messo da
//   parte in {}"); what is not a file at all is simply replaced;
// - nothing is written when the file already holds exactly this text;
// - the folder must exist: when it vanished (a removed drive) the answer is
//   Kind::folder_gone and nothing is created anywhere else.
// - with `found_damaged` (the start found the file damaged or unreadable),
//   whatever file is there is kept that way, even one that reads well now;
// - `last_written`, when given, holds the text this writer last put in the
//   file (empty: none yet): a file still holding exactly that text is known
//   to read well and is not read as settings again. It is updated to the
//   text on the disk after every success.
// Blocking; takes no lock (callers after start hold the settings save lock).
std::expected<void, SettingsError> save_config(const std::filesystem::path& file, const Config& config,
                                               bool found_damaged = false, std::string* last_written = nullptr);

}  // namespace norvik
