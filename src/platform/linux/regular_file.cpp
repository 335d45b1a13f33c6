#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace norvik::platform {
namespace {

class FileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "norvik.file_kind"; }
    std::string message(int code) const override {
        return code == kTooLarge ? "file troppo grande" : "non è un file";
    }
    static constexpr int kNotAFile = 1;
    static constexpr int kTooLarge = 2;
};

const FileKindCategory& file_kind_category() {
    static const FileKindCategory category;
    return category;
}

std::error_code errno_error() { return {errno, std::system_category()}; }

// What stands at a name, as the log lines say it.
std::string_view entry_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "una FIFO";
    if (S_ISSOCK(mode)) return "un socket";
    if (S_ISLNK(mode)) return "un collegamento simbolico";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "un dispositivo";
    return "qualcosa che non è un file";
}

// A file that also has another name: what is written through this one
// reaches the other, which may be anybody's.
constexpr std::string_view kSecondName = "un collegamento fisico a un altro file";

// What stood at a name whose entry is about to go; nothing for a file of
// ours with no other name.
std::optional<std::string> replaced_kind(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::string(entry_kind(st.st_mode));
    if (st.st_nlink > 1) return std::string(kSecondName);
    return std::nullopt;
}

int own_file_flags(OwnFileMode mode) {
    const int common = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    return mode == OwnFileMode::append ? common | O_WRONLY | O_APPEND : common | O_RDWR;
}

// Takes the entry at `path` away unless it is a folder (the system's "is a
// directory" then); only the entry goes, never what a link leads to nor the
// file's other names. What stood there, as replaced_kind() says it.
std::expected<std::optional<std::string>, std::error_code> remove_own_name(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(errno_error());
    }
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_error());
    return replaced_kind(st);
}

// The open file has other names besides `path`: the entry at `path` is
// taken away when it is still this file, so the next open makes a new one.
std::expected<bool, std::error_code> drop_shared_name(const std::filesystem::path& path, int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return std::unexpected(errno_error());
    if (opened.st_nlink <= 1) return false;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(errno_error());
    }
    return true;
}

}  // namespace

std::error_code not_a_file_error() { return {FileKindCategory::kNotAFile, file_kind_category()}; }

std::error_code too_large_error() { return {FileKindCategory::kTooLarge, file_kind_category()}; }

BiString file_error_in_both(const std::error_code& ec) {
    std::string en;
    if (ec == too_large_error()) {
        en = "file too large";
    } else if (ec == not_a_file_error()) {
        en = "not a file";
    } else if (ec == std::errc::no_such_file_or_directory) {
        en = "no such file";
    } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        en = "permission denied";
    } else if (ec == std::errc::too_many_symbolic_link_levels) {
        en = "a symbolic link, not a file";
    } else {
        en = ec.message();
    }
    return {ec.message(), std::move(en)};
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::error_code> RegularFile::read(char* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    }
}

std::expected<std::string, std::error_code> RegularFile::read_up_to(std::size_t limit) {
    std::string data;
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size_ + 1)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= limit) break;
            data.resize(std::min(limit, data.size() * 2 + 4096));
        }
        const auto got = read(data.data() + filled, data.size() - filled);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    data.resize(filled);
    return data;
}

std::expected<std::size_t, std::error_code> RegularFile::read_at(std::uint64_t offset, char* buffer,
                                                                 std::size_t n) const {
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = ::pread(fd_, buffer + filled, n - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::string RegularFile::path_for_libraries() const { return fmt::format("/proc/self/fd/{}", fd_); }

int RegularFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return adopt_regular_file(fd);
}

std::expected<RegularFile, std::error_code> open_regular_file_no_follow(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return adopt_regular_file(fd);
}

std::expected<RegularFile, std::error_code> adopt_regular_file(int fd) {
    if (fd < 0) return std::unexpected(std::error_code(EBADF, std::system_category()));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(std::error_code(err, std::system_category()));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(not_a_file_error());
    }
    // Reads of a regular file never block anyway; clear the flag so libraries see a plain descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::string> non_file_at(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
    return std::string(entry_kind(st.st_mode));
}

std::expected<std::optional<std::string>, std::error_code> clear_own_file_name(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(errno_error());
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
    // Only the entry goes: a link's target and a device stay as they are.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_error());
    return std::string(entry_kind(st.st_mode));
}

std::expected<OwnFile, std::error_code> create_own_file(const std::filesystem::path& path, unsigned permissions) {
    std::optional<std::string> replaced;
    // O_EXCL never opens what stands at the name, a link included: whatever
    // is there is taken away and the creation tried again, a few times if
    // something keeps being put back.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              static_cast<mode_t>(permissions));
        if (fd >= 0) {
            auto file = adopt_regular_file(fd);
            if (!file) return std::unexpected(file.error());
            return OwnFile{std::move(*file), std::move(replaced)};
        }
        if (errno != EEXIST) return std::unexpected(errno_error());
        auto removed = remove_own_name(path);
        if (!removed) return std::unexpected(removed.error());
        if (*removed) replaced = std::move(*removed);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<OwnFile, std::error_code> open_own_file(const std::filesystem::path& path, OwnFileMode mode) {
    // Emptied means new: the old file's other names, if any, keep their content.
    if (mode == OwnFileMode::truncate) return create_own_file(path);
    std::optional<std::string> replaced;
    // Something put at the name between the clearing and the open is met
    // by the open (a link, a FIFO without a reader, a socket) or by the
    // check after it, and cleared on the next round.
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto cleared = clear_own_file_name(path);
        if (!cleared) return std::unexpected(cleared.error());
        if (*cleared) replaced = std::move(*cleared);
        const int fd = ::open(path.c_str(), own_file_flags(mode), 0644);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENXIO) continue;
            return std::unexpected(errno_error());
        }
        auto file = adopt_regular_file(fd);
        if (!file) {
            if (file.error() != not_a_file_error()) return std::unexpected(file.error());
            continue;
        }
        // Lines added to a file with another name would land in that one too.
        if (mode == OwnFileMode::append) {
            auto shared = drop_shared_name(path, file->fd());
            if (!shared) return std::unexpected(shared.error());
            if (*shared) {
                replaced = std::string(kSecondName);
                continue;
            }
        }
        return OwnFile{std::move(*file), std::move(replaced)};
    }
    return std::unexpected(not_a_file_error());
}

std::string replaced_file_note(const std::filesystem::path& path, std::string_view what) {
    return fmt::format("{} non era un file ({}): sostituito con un file nuovo", path.string(), what);
}

}  // namespace norvik::platform
