#include "platform/durable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Owns a descriptor and closes it once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // close() can report a late write error (network file systems do).
    std::expected<void, std::error_code> close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
        return {};
    }

private:
    int fd_;
};

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::error_code> sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(last_error());
    }
    return {};
}

// Makes a new or renamed entry of the folder durable. Some file systems cannot
// flush a folder; the entry is then as durable as they make it, so this is
// best effort and never turns a finished replacement into a failure.
void sync_folder_of(const fs::path& file) {
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    Descriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)sync(dir.get());
}

std::expected<void, std::error_code> write_and_sync(const fs::path& file, std::string_view bytes) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(last_error());
    if (auto ok = write_all(fd.get(), bytes); !ok) return ok;
    if (auto ok = sync(fd.get()); !ok) return ok;
    return fd.close();
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                           const fs::path& temp) {
    auto written = write_and_sync(temp, bytes);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = std::unexpected(last_error());
    if (!written) {
        // The first error is the one worth reporting; a failed clean-up is not.
        (void)::unlink(temp.c_str());
        return written;
    }
    sync_folder_of(target);
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::string_view bytes) {
    fs::path temp = target;
    temp += ".tmp";
    return write_file_atomically(target, bytes, temp);
}

std::expected<void, std::error_code> write_file_synced(const fs::path& file, std::string_view bytes) {
    if (auto ok = write_and_sync(file, bytes); !ok) return ok;
    sync_folder_of(file);
    return {};
}

}  // namespace norvik::platform
