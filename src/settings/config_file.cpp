#include "settings/config_file.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/temporary_name.h"
#include "core/text_util.h"
#include "platform/durable_file.h"
#include "platform/regular_file.h"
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

// Bytes equal to `known` (a text this run wrote itself) are valid without
// being read as settings again; the Config is then left out.
ConfigOnDisk read_config_file(const fs::path& file, std::string_view known) {
    using State = ConfigOnDisk::State;
    ConfigOnDisk out;
    auto bytes = platform::read_own_file(file);
    if (!bytes) {
        const std::error_code& ec = bytes.error();
        out.state = ec == std::errc::no_such_file_or_directory ? State::missing
                    : ec == platform::not_a_file_error()       ? State::not_a_file
                                                               : State::unreadable;
        out.why = ec.message();
        return out;
    }
    out.bytes = std::move(*bytes);
    if (!known.empty() && *out.bytes == known) {
        out.state = State::valid;
        return out;
    }
    if (!is_valid_utf8(*out.bytes)) {
        out.state = State::unreadable;
        out.why = "il contenuto non è testo UTF-8 valido";
        return out;
    }
    auto parsed = deserialize_config(*out.bytes);
    if (!parsed) {
        out.state = State::damaged;
        out.why = std::move(parsed.error().message);
        return out;
    }
    out.state = State::valid;
    out.config = std::move(*parsed);
    return out;
}

}  // namespace

ConfigOnDisk read_config_file(const fs::path& file) { return read_config_file(file, {}); }

fs::path config_temp_path(const fs::path& file) { return temporary_path_beside(with_extension(file, "json"), "", ".tmp"); }

std::expected<fs::path, SettingsError> config_backup_path(const fs::path& file) {
    fs::path candidate = with_extension(file, "json.bak");
    if (!name_taken(candidate)) return candidate;
    for (int n = 2; n <= kMaxBackups; ++n) {
        candidate = with_extension(file, fmt::format("json.bak-{}", n));
        if (!name_taken(candidate)) return candidate;
    }
    return std::unexpected(SettingsError{SettingsError::Kind::io, "troppe copie di config.json messe da parte"});
}

std::expected<void, SettingsError> save_config(const fs::path& file, const Config& config, bool found_damaged,
                                               std::string* last_written) {
    // The folder is made by the setup step. If it is gone now, the drive that
    // held it was most likely removed: writing a fresh file in a re-created
    // folder would scatter the settings onto another disk.
    if (folder_vanished(file)) {
        return std::unexpected(SettingsError{SettingsError::Kind::folder_gone,
                                             fmt::format("la cartella {} non esiste più", file.parent_path().string())});
    }

    // Whatever the start would call unreadable or damaged is the user's and
    // is kept under a free name before it is replaced; what is missing or is
    // not a file at all is simply replaced.
    using State = ConfigOnDisk::State;
    const ConfigOnDisk current = read_config_file(file, last_written ? std::string_view(*last_written) : "");
    const bool users_file = current.state == State::unreadable || current.state == State::damaged ||
                            (found_damaged && current.state == State::valid);
    if (users_file) {
        auto backup = config_backup_path(file);
        if (!backup) return std::unexpected(backup.error());
        log::get("norvik_lib::settings")->warn("config.json non valido messo da parte in {}", backup->string());
        // A file too big or refused to be read is kept without reading it.
        auto copied = current.bytes ? platform::write_new_file_synced(*backup, *current.bytes)
                                    : platform::keep_copy(file, *backup);
        if (!copied) return std::unexpected(io_error(*backup, copied.error()));
    }

    auto text = serialize_config(config);
    if (!text) return std::unexpected(SettingsError{SettingsError::Kind::io, text.error()});

    if (current.state != State::valid || *current.bytes != *text) {
        const fs::path temp = config_temp_path(file);
        if (auto written = platform::write_file_atomically(file, *text, temp); !written) {
            return std::unexpected(io_error(temp, written.error()));
        }
    }
    if (last_written) *last_written = std::move(*text);
    return {};
}

}  // namespace norvik
