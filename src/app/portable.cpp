#include "app/portable.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/regular_file.h"
#include "platform/shell.h"
#include "platform/user_environment.h"

namespace norvik::app {
namespace fs = std::filesystem;

std::optional<fs::path> portable_base_dir(const fs::path& executable) {
    fs::path candidate = executable.parent_path();
    if (candidate.empty()) return std::nullopt;
    const fs::path contents = candidate.parent_path();
    const fs::path bundle = contents.parent_path();
    if (candidate.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
        candidate = bundle.parent_path();
        std::error_code ec;
        if (candidate.empty() || !fs::is_directory(candidate, ec)) return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_regular_file(candidate / kPortableMarker, ec)) return std::nullopt;
    return candidate;
}

std::expected<void, std::string> probe_writable(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path probe = folder / kWriteTestFile;
    // Whatever stands at the probe's name is the program's to replace: a FIFO
    // there would hold the start in the open for good.
    auto opened = platform::open_own_file(probe, platform::OwnFileMode::truncate);
    if (!opened) return std::unexpected(opened.error().message());
    const int fd = opened->file.release();
    const bool written = ::write(fd, "ok", 2) == 2;
    const int write_err = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return std::unexpected(std::string(std::strerror(written ? errno : write_err)));
    if (::unlink(probe.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

void enter_portable_environment(const fs::path& data) {
    // The list of the user's folders lives in XDG_CONFIG_HOME: read it before
    // that points elsewhere.
    platform::remember_known_folders();
    platform::set_own_variable("XDG_CONFIG_HOME", data.string());
    platform::set_own_variable("XDG_DATA_HOME", data.string());
    platform::set_own_variable("XDG_CACHE_HOME", (data / "cache").string());
    platform::set_own_variable("XDG_STATE_HOME", (data / "logs").string());
    // Toolkit settings stay in memory instead of the user's dconf database.
    platform::set_own_variable("GSETTINGS_BACKEND", "memory");
}

std::expected<platform::LockOutcome, std::string> lock_data_folder(const fs::path& folder) {
    return platform::lock_for_process_life(folder / kLockFile);
}

}  // namespace norvik::app
