#include "support/fsync_probe.h"

#include <dlfcn.h>

#include <mutex>

namespace norvik::test {
namespace {

std::mutex watch_mutex;
std::function<void(int)> current_watch;

}  // namespace

FsyncProbe::FsyncProbe(std::function<void(int fd)> watch) {
    std::lock_guard lock(watch_mutex);
    current_watch = std::move(watch);
}

FsyncProbe::~FsyncProbe() {
    std::lock_guard lock(watch_mutex);
    current_watch = nullptr;
}

}  // namespace norvik::test

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(norvik::test::watch_mutex);
        if (norvik::test::current_watch) norvik::test::current_watch(fd);
    }
    return real(fd);
}
