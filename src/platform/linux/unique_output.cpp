#include "platform/unique_output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "core/temporary_name.h"
#include "platform/file_placing.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

constexpr int kMostNames = 999;
constexpr std::string_view kHiddenSuffix = ".norvik-tmp";

std::string candidate_name(std::string_view file_name, int n) {
    if (n == 1) return std::string(file_name);
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return fmt::format("{}_{}", file_name, n);
    return fmt::format("{}_{}.{}", file_name.substr(0, dot), n, file_name.substr(dot + 1));
}

std::expected<void, IoError> flush_to_disk(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
    return {};
}

// A new entry of the folder is as durable as the folder's own flush makes it;
// file systems that cannot flush a folder do not fail the write.
void flush_folder(const fs::path& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

// File systems that cannot make a file without a name (FAT sticks, some
// network shares) answer O_TMPFILE with one of these.
bool unnamed_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The file while it is written: no name at all, or a hidden name beside its
// final one that only this writer holds (locked), so no reader, no kill and
// no crash ever finds a half-written file under a name the user sees.
class PendingFile {
public:
    static std::expected<PendingFile, IoError> open(const fs::path& folder, std::string_view file_name,
                                                    OutputStaging staging) {
        if (staging == OutputStaging::unnamed_first) {
            const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) return PendingFile(NewFile(fd), fs::path());
            if (!unnamed_unsupported(errno)) return std::unexpected(IoError::from_errno(errno));
        }
        fs::path hidden = folder / temporary_name(file_name, ".", kHiddenSuffix);
        // What an interrupted write left under that name, unless a writer still holds it.
        if (auto cleared = remove_unheld_file(hidden); !cleared && cleared.error() != std::errc::no_such_file_or_directory) {
            return std::unexpected(IoError::from(cleared.error()));
        }
        auto created = create_new_file(hidden);
        if (!created) return std::unexpected(IoError::from(created.error()));
        return PendingFile(std::move(*created), std::move(hidden));
    }

    PendingFile(PendingFile&& other) noexcept
        : file_(std::move(other.file_)), hidden_(std::exchange(other.hidden_, fs::path())) {}
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile() {
        if (!hidden_.empty()) (void)::unlink(hidden_.c_str());
    }

    int fd() const { return file_.fd(); }

    // Gives the finished file the name `path` when nothing has it: false when
    // the name is taken, the system's error otherwise.
    std::expected<bool, IoError> place_at(const fs::path& path) {
        if (hidden_.empty()) return link_unnamed(path);
        auto linked = link_new_name(hidden_, path);
        if (linked) return true;
        if (linked.error() == std::errc::file_exists) return false;
        // No hard links here: a rename that refuses to replace.
        auto renamed = rename_new_name(hidden_, path);
        if (!renamed) {
            if (renamed.error() == std::errc::file_exists) return false;
            return std::unexpected(IoError::from(renamed.error()));
        }
        hidden_.clear();
        return true;
    }

private:
    PendingFile(NewFile file, fs::path hidden) : file_(std::move(file)), hidden_(std::move(hidden)) {}

    // linkat never replaces an entry, so a name taken meanwhile stays as it was.
    std::expected<bool, IoError> link_unnamed(const fs::path& path) const {
        const std::string self = fmt::format("/proc/self/fd/{}", file_.fd());
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) {
            // Without /proc: the descriptor itself, which needs more privilege.
            linked = ::linkat(file_.fd(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) return true;
        if (errno == EEXIST) return false;
        return std::unexpected(IoError::from_errno(errno));
    }

    NewFile file_;
    fs::path hidden_;  // empty: the file has no name yet
};

}  // namespace

std::expected<void, IoError> OutputFile::write_all(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<fs::path, IoError> unique_output_path(const fs::path& folder, std::string_view file_name,
                                                   const OutputWriter& writer, OutputStaging staging) {
    auto pending = PendingFile::open(folder, file_name, staging);
    if (!pending) return std::unexpected(pending.error());
    OutputFile file(pending->fd());
    if (auto written = writer(file); !written) return std::unexpected(written.error());
    if (auto flushed = flush_to_disk(pending->fd()); !flushed) return std::unexpected(flushed.error());
    for (int n = 1; n <= kMostNames; ++n) {
        const fs::path candidate = folder / candidate_name(file_name, n);
        auto placed = pending->place_at(candidate);
        if (!placed) return std::unexpected(placed.error());
        if (!*placed) continue;
        flush_folder(folder);
        return candidate;
    }
    return std::unexpected(IoError::with_text(std::errc::file_exists, std::string(kAllNamesTaken)));
}

}  // namespace norvik::platform
