#include "platform/durable_file.h"

#include "core/temporary_name.h"
#include "platform/file_identity.h"
#include "platform/file_placing.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_errors.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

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
        if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno_code());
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
            return std::unexpected(errno_code());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::error_code> sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(errno_code());
    }
    return {};
}


// The new file `file` (nothing may stand at the name; a link there is not
// followed), filled by `fill` and flushed to the disk; a failure leaves no
// file behind, so the next attempt starts afresh under this name.
template <class Fill>
std::expected<void, std::error_code> make_new_file(const fs::path& file, Fill fill) {
    Descriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return std::unexpected(errno_code());
    auto made = [&]() -> std::expected<void, std::error_code> {
        if (auto ok = fill(out.get()); !ok) return ok;
        if (auto ok = sync(out.get()); !ok) return ok;
        return out.close();
    }();
    if (!made) (void)::unlink(file.c_str());
    return made;
}

// A copy streamed from `from` into the new file `to`, flushed to the disk.
std::expected<void, std::error_code> copy_streamed(const fs::path& from, const fs::path& to) {
    auto source = open_regular_file(from);
    if (!source) return std::unexpected(source.error());
    return make_new_file(to, [&](int out) -> std::expected<void, std::error_code> {
        char buf[65536];
        for (;;) {
            const auto got = source->read(buf, sizeof buf);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) return {};
            if (auto ok = write_all(out, std::string_view(buf, *got)); !ok) return ok;
        }
    });
}

// True while the entry at `path` is the file `written`, not something put at
// the name since.
bool names_written_file(const fs::path& path, const FileIdentity& written) {
    const auto at = identity_at(path);
    return at && at->device == written.device && at->inode == written.inode;
}

// Reads the opened file up to `limit` bytes, or says it is larger.
std::expected<std::string, std::error_code> read_bounded(std::expected<RegularFile, std::error_code> opened,
                                                         std::size_t limit) {
    if (!opened) return std::unexpected(opened.error());
    if (opened->size() > limit) return std::unexpected(too_large_error());
    // The file may have grown since it was opened: one byte more tells.
    auto bytes = opened->read_up_to(limit + 1);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() > limit) return std::unexpected(too_large_error());
    return bytes;
}

}  // namespace

void sync_parent_folder(const fs::path& file) {
    // Never turns a finished replacement into a failure: the entry is then as
    // durable as the file system makes it.
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    Descriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)sync(dir.get());
}

std::expected<void, std::error_code> keep_copy(const fs::path& original, const fs::path& copy) {
    // A copy, not a second name: a later change made in place to the
    // original must not reach the copy.
    if (auto copied = copy_streamed(original, copy); !copied) return copied;
    sync_parent_folder(copy);
    return {};
}

std::expected<std::string, std::error_code> read_whole_file(const fs::path& file, std::size_t limit) {
    return read_bounded(open_regular_file(file), limit);
}

std::expected<std::string, std::error_code> read_own_file(const fs::path& file, std::size_t limit) {
    auto opened = open_regular_file_no_follow(file);
    if (!opened && opened.error() == std::errc::too_many_symbolic_link_levels) {
        return std::unexpected(not_a_file_error());
    }
    return read_bounded(std::move(opened), limit);
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                           const fs::path& temp) {
    // A new file of our own, whatever stood at the temporary name: nothing
    // is written through a link or into a file with another name.
    auto made = create_own_file(temp, 0666);
    if (!made) return std::unexpected(made.error());
    Descriptor fd(made->file.release());
    std::expected<void, std::error_code> result = write_all(fd.get(), bytes);
    if (result) result = sync(fd.get());
    const auto written = identity_of(fd.get());
    if (result) result = fd.close();
    if (result && !written) result = std::unexpected(written.error());
    // Only the file just written gets the target's name.
    if (result && !names_written_file(temp, *written)) result = std::unexpected(changed_since_check_error());
    if (result && ::rename(temp.c_str(), target.c_str()) != 0) result = std::unexpected(errno_code());
    if (!result) {
        // The first error is the one worth reporting; a failed clean-up is
        // not. Whatever took the temporary name since is not ours to remove.
        if (written && names_written_file(temp, *written)) (void)::unlink(temp.c_str());
        return result;
    }
    sync_parent_folder(target);
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_file_atomically(target, bytes, temporary_path_beside(target, "", ".tmp"));
}

std::expected<void, std::error_code> write_new_file_synced(const fs::path& file, std::string_view bytes) {
    if (auto made = make_new_file(file, [&](int out) { return write_all(out, bytes); }); !made) return made;
    sync_parent_folder(file);
    return {};
}

}  // namespace norvik::platform
