#include "platform/user_temp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::platform {
namespace {

constexpr BiText kOthersFolder{"la cartella {} appartiene a un altro utente", "the folder {} belongs to another user"};

std::string errno_text(std::string_view what, const std::filesystem::path& p) {
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// The first of $XDG_RUNTIME_DIR and $TMPDIR that names an existing folder:
// a session without a runtime folder still gets a private one under /tmp.
std::filesystem::path temp_base() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(name);
        struct stat st{};
        if (v && v[0] == '/' && ::stat(v, &st) == 0 && S_ISDIR(st.st_mode)) return v;
    }
    return "/tmp";
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_temp_dir() {
    const uid_t uid = ::getuid();
    const auto dir = temp_base() / ("norvik-" + std::to_string(uid));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("mkdir", dir));
    // Open without following a link planted in a shared folder, then check who owns it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text("open", dir));
    struct stat st{};
    const bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_uid == uid && (st.st_mode & 077) != 0) ::fchmod(fd, 0700);
    ::close(fd);
    if (!ok) return std::unexpected(errno_text("stat", dir));
    if (st.st_uid != uid) return std::unexpected(fill(kOthersFolder.pick(), {dir.string()}));
    return dir;
}

}  // namespace norvik::platform
