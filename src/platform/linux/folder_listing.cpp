/*
 * Walks a folder one entry at a time and looks up names in it, all through one open descriptor.
 * Opening notes the folder's device number and hands the descriptor to a directory stream, which
 * owns it from then on. The walk yields a name and the kind the directory itself records, without
 * a stat; size, time and the rest cost one stat, made only on request. Lookups are relative to the
 * descriptor, so they stay with the same folder even if its path is renamed.
 */
#include "platform/folder_listing.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace norvik::platform {
namespace {

FolderEntry::Kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FolderEntry::Kind::File;
    if (S_ISDIR(mode)) return FolderEntry::Kind::Folder;
    if (S_ISLNK(mode)) return FolderEntry::Kind::Link;
    return FolderEntry::Kind::Other;
}

// Some file systems leave the type out of their directory entries. That comes back as Unknown,
// apart from Other, and details() can settle it with a stat.
FolderEntry::Kind kind_of_type(unsigned char type) {
    switch (type) {
    case DT_REG: return FolderEntry::Kind::File;
    case DT_DIR: return FolderEntry::Kind::Folder;
    case DT_LNK: return FolderEntry::Kind::Link;
    case DT_UNKNOWN: return FolderEntry::Kind::Unknown;
    default: return FolderEntry::Kind::Other;
    }
}

}  // namespace

// The descriptor is only borrowed here: closedir closes it together with the stream, so it must
// not be closed on its own.
struct FolderListing::Stream {
    DIR* dir = nullptr;
    int fd = -1;
    FolderEntry entry;  // the last one read, its name's buffer reused
    ~Stream() {
        if (dir) ::closedir(dir);
    }
};

FolderListing::FolderListing(std::unique_ptr<Stream> stream, std::uint64_t volume)
    : stream_(std::move(stream)), volume_(volume) {}
// These are defaulted here because destroying the unique_ptr needs the complete Stream type. A
// moved-from listing has no stream left and must not be read.
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::expected<FolderListing, std::error_code> FolderListing::open(const std::filesystem::path& folder, bool follow_link) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // This concerns only the last part of the path; links in earlier parts are still followed.
    if (!follow_link) flags |= O_NOFOLLOW;
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The code is saved first because close may overwrite errno.
        const std::error_code ec(errno, std::system_category());
        ::close(fd);
        return std::unexpected(ec);
    }
    auto stream = std::make_unique<Stream>();
    stream->dir = ::fdopendir(fd);
    if (!stream->dir) {
        const std::error_code ec(errno, std::system_category());
        ::close(fd);
        return std::unexpected(ec);
    }
    stream->fd = fd;
    return FolderListing(std::move(stream), static_cast<std::uint64_t>(st.st_dev));
}

// The returned pointer leads to the one entry held by the stream, so the next call overwrites it;
// callers copy what they want to keep.
const FolderEntry* FolderListing::next() {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream_->dir);
        if (!entry) return nullptr;  // the end, or a listing that broke off: both end it here
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        stream_->entry.name.assign(name);
        stream_->entry.kind = kind_of_type(entry->d_type);
        return &stream_->entry;
    }
}

// Describes a link itself, not its target. A modification time before 1970 is left unset, and the
// volume is the entry's own, which differs from the folder's when the entry is a mount point.
std::optional<EntryDetails> FolderListing::details(const std::string& name) const {
    struct stat st {};
    if (::fstatat(stream_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    EntryDetails d;
    d.kind = kind_of_mode(st.st_mode);
    d.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (st.st_mtim.tv_sec >= 0) d.modified = st.st_mtim.tv_sec;
    d.volume = static_cast<std::uint64_t>(st.st_dev);
    d.hidden = name.starts_with('.');
    return d;
}

// A link whose target is missing still counts as present.
bool FolderListing::contains(const std::string& name) const {
    struct stat st {};
    return ::fstatat(stream_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace norvik::platform
