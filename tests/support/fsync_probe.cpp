/*
 * Defines fsync and syncfs in the program itself, so that calls reach these versions before the C
 * library's. Each shows the descriptor to the watch a probe has installed, if there is one, then
 * passes the call on to the real function.
 */
#include "support/fsync_probe.h"

#include <cerrno>
#include <dlfcn.h>

#include <mutex>

namespace norvik::test {
namespace {

// Held while a watch runs, so a watch must not call fsync or syncfs, nor create or end a probe.
std::mutex watch_mutex;
std::function<void(int)> current_watch;
std::function<int(int)> current_syncfs_watch;

}  // namespace

FsyncProbe::FsyncProbe(std::function<void(int fd)> watch) {
    // There is one slot per call: a second probe replaces the first, and the end of either empties
    // it.
    std::lock_guard lock(watch_mutex);
    current_watch = std::move(watch);
}

FsyncProbe::~FsyncProbe() {
    std::lock_guard lock(watch_mutex);
    current_watch = nullptr;
}

SyncfsProbe::SyncfsProbe(std::function<int(int fd)> watch) {
    std::lock_guard lock(watch_mutex);
    current_syncfs_watch = std::move(watch);
}

SyncfsProbe::~SyncfsProbe() {
    std::lock_guard lock(watch_mutex);
    current_syncfs_watch = nullptr;
}

}  // namespace norvik::test

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(norvik::test::watch_mutex);
        if (norvik::test::current_watch) norvik::test::current_watch(fd);
    }
    // Outside the lock, so a slow flush does not hold up other threads.
    return real(fd);
}

extern "C" int syncfs(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
    {
        std::lock_guard lock(norvik::test::watch_mutex);
        if (norvik::test::current_syncfs_watch) {
            if (const int failure = norvik::test::current_syncfs_watch(fd); failure != 0) {
                errno = failure;
                return -1;
            }
        }
    }
    return real(fd);
}
