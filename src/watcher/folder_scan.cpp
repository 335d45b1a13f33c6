/*
 * Lists a folder through one directory descriptor and filters the entries, cheapest tests first:
 * the name is judged before the file's status is read. Opening, reading and status lookups all use
 * that descriptor, so they stay on the same folder even if its path changes meanwhile. The result
 * is in directory order, which is not sorted, and an error partway drops the entries gathered so
 * far.
 */
#include "watcher/folder_scan.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::watcher {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Has to run right after the failed call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

bool has_wanted_extension(const std::string& lower_name, const std::vector<std::string>& wanted) {
    // Tested before the wanted list, so "a.pdf.part" is skipped even if "part" is wanted.
    for (const char* partial : {".crdownload", ".part", ".download"}) {
        if (lower_name.ends_with(partial)) return false;
    }
    // Only the text after the last dot counts: "a.tar.gz" has the extension "gz".
    const std::size_t dot = lower_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(lower_name).substr(dot + 1);
    return std::find(wanted.begin(), wanted.end(), ext) != wanted.end();
}

}  // namespace

std::vector<std::string> prepare_extensions(const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    out.reserve(extensions.size());
    for (const auto& ext : extensions) {
        // White space goes first, so that the dot in " .PDF" is at the front when dots are
        // stripped; the result is "pdf".
        std::string_view view = trim_unicode(ext);
        while (view.starts_with('.')) view.remove_prefix(1);
        out.push_back(to_lower_unicode(view));
    }
    return out;
}

std::expected<std::vector<ScannedFile>, std::error_code> scan_watched_folder(const std::filesystem::path& folder,
                                                                            const std::vector<std::string>& extensions) {
    const std::vector<std::string> wanted = prepare_extensions(extensions);
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return std::unexpected(last_error());
    // On success the stream owns dir_fd and closedir() closes it too, so only the failure branch
    // closes it by hand. The error is saved first because close() may change errno.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dir_fd));
    if (!dir) {
        const auto error = last_error();
        ::close(dir_fd);
        return std::unexpected(error);
    }
    std::vector<ScannedFile> files;
    for (;;) {
        // readdir() returns null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(last_error());
            break;
        }
        const std::string name = entry->d_name;
        if (!is_valid_utf8(name)) continue;
        if (name.starts_with('.') || name.starts_with("~$")) continue;
        if (!has_wanted_extension(to_lower_unicode(name), wanted)) continue;
        // Some file systems do not report a type, so DT_UNKNOWN passes and the status below
        // decides.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        // Without AT_SYMLINK_NOFOLLOW a link to a regular file would pass as one.
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since it was listed
            return std::unexpected(last_error());
        }
        if (!S_ISREG(st.st_mode)) continue;
        files.push_back({name, static_cast<std::uint64_t>(st.st_size),
                         st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0});
    }
    return files;
}

}  // namespace norvik::watcher
