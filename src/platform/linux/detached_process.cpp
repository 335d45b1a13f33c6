/*
 * Starts a program in a session of its own, waits for the end of a process known only by its id,
 * and tells whether open files lie under a folder by looking through /proc. The three functions
 * share no state and need no order of calls. Only the start reports errors; the other two return
 * quietly when they cannot find out.
 */
#include "platform/detached_process.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err) {
    return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")";
}

std::uint64_t highest_pid() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::uint64_t v = 0;
    if (in >> v && v > 0) return v;
    return 4194304;  // the kernel's own upper bound
}

bool under(std::string_view target, std::string_view folder) {
    // The character after the prefix must be a slash: for the folder /opt/app, /opt/app/lib
    // matches and /opt/application does not.
    return target == folder || (target.size() > folder.size() && target.starts_with(folder) &&
                                target[folder.size()] == '/');
}

}  // namespace

std::expected<void, std::string> spawn_detached(const fs::path& program, const std::vector<std::string>& args,
                                                const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Its own session: the terminal's hang-up or the group's signals of this
    // run never reach it; the default signal mask and dispositions.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_text is complete, because a later insertion could move the
    // strings they point into.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // The error number is the return value, not errno; a failed chdir or exec in the child comes
    // back here too.
    const int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return std::unexpected(errno_text(err));
    return {};
}

void wait_for_process_end(std::uint32_t pid) {
    // Zero names no process, and the upper limit keeps the cast to the signed pid_t below from
    // giving a negative id.
    if (pid == 0 || pid > highest_pid()) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return;  // gone, or not ours to wait for
    pollfd p{fd, POLLIN, 0};
    // The descriptor turns readable when the process ends; there is no timeout, and a signal only
    // starts the wait again.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

bool files_held_under(const fs::path& folder) {
    std::error_code ec;
    // The links in /proc hold resolved paths, so a folder reached through a symlink matches by its
    // canonical form; the plain form stands in when resolving fails.
    const std::string plain = folder.lexically_normal().string();
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    const std::string real = ec ? plain : canonical.string();
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool held = false;
    while (!held) {
        dirent* e = ::readdir(proc);
        if (!e) break;
        std::uint32_t id = 0;
        const char* end = e->d_name + std::strlen(e->d_name);
        // Only a name made wholly of digits is a process: "self" stops the parse before the end
        // and is skipped.
        if (std::from_chars(e->d_name, end, id).ptr != end) continue;
        const std::string fds = std::string("/proc/") + e->d_name + "/fd";
        DIR* list = ::opendir(fds.c_str());
        if (!list) continue;  // another user's process, or gone
        while (dirent* f = ::readdir(list)) {
            if (f->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t n = ::readlinkat(::dirfd(list), f->d_name, target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string_view t(target, static_cast<std::size_t>(n));
            if (under(t, real) || under(t, plain)) {
                held = true;
                break;
            }
        }
        ::closedir(list);
    }
    ::closedir(proc);
    return held;
}

}  // namespace norvik::platform
