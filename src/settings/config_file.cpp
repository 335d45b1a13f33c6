#include "settings/config_file.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/durable_file.h"
#include "settings/config_reader.h"
#include "settings/config_writer.h"

namespace norvik {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxBackups = 999;

SettingsError io_error(const fs::path& path, const std::error_code& ec) {
    const bool gone = ec == std::errc::no_such_file_or_directory;
    return {gone ? SettingsError::Kind::folder_gone : SettingsError::Kind::io,
            fmt::format("{}: {}", path.string(), ec.message())};
}

// Only the folder's absence counts: anything else (no permission, not a
// folder) shows up as an ordinary error when the file is written.
bool folder_vanished(const fs::path& file) {
    if (!file.has_parent_path()) return false;
    std::error_code ec;
    const auto status = fs::status(file.parent_path(), ec);
    return status.type() == fs::file_type::not_found;
}

// A name is taken when anything is there, a dangling symbolic link included:
// the copy must never be written through a link to somewhere else.
bool name_taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

fs::path with_extension(fs::path file, std::string_view extension) {
    file.replace_extension(extension);
    return file;
}

}  // namespace

fs::path config_temp_path(const fs::path& file) { return with_extension(file, "json.tmp"); }

std::expected<fs::path, SettingsError> config_backup_path(const fs::path& file) {
    fs::path candidate = with_extension(file, "json.bak");
    if (!name_taken(candidate)) return candidate;
    for (int n = 2; n <= kMaxBackups; ++n) {
        candidate = with_extension(file, fmt::format("json.bak-{}", n));
        if (!name_taken(candidate)) return candidate;
    }
    return std::unexpected(SettingsError{SettingsError::Kind::io, "troppe copie di config.json messe da parte"});
}

std::expected<void, SettingsError> save_config(const fs::path& file, const Config& config) {
    // The folder is made by the setup step. If it is gone now, the drive that
    // held it was most likely removed: writing a fresh file in a re-created
    // folder would scatter the settings onto another disk.
    if (folder_vanished(file)) {
        return std::unexpected(SettingsError{SettingsError::Kind::folder_gone,
                                             fmt::format("la cartella {} non esiste più", file.parent_path().string())});
    }

    // A file that cannot be read (missing, no permission) is simply replaced.
    const auto current = platform::read_whole_file(file);
    bool current_is_valid = false;
    if (current) {
        current_is_valid = deserialize_config_for_save(*current).has_value();
        if (!current_is_valid) {
            auto backup = config_backup_path(file);
            if (!backup) return std::unexpected(backup.error());
            log::get("norvik_lib::settings")->warn("config.json non valido messo da parte in {}", backup->string());
            if (auto copied = platform::write_file_synced(*backup, *current); !copied) {
                return std::unexpected(io_error(*backup, copied.error()));
            }
        }
    }

    auto text = serialize_config(config);
    if (!text) return std::unexpected(SettingsError{SettingsError::Kind::io, text.error()});

    if (current_is_valid && *current == *text) return {};

    const fs::path temp = config_temp_path(file);
    if (auto written = platform::write_file_atomically(file, *text, temp); !written) {
        return std::unexpected(io_error(temp, written.error()));
    }
    return {};
}

}  // namespace norvik
