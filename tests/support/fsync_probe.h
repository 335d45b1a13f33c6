#pragma once
// Lets a test see every fsync made by the code linked into its program, to
// check that a new or renamed name is made durable. Linking this library
// interposes fsync for the whole test program; the real call still runs.
#include <functional>

namespace norvik::test {

// Calls `watch` with the descriptor of every fsync until the probe ends.
class FsyncProbe {
public:
    explicit FsyncProbe(std::function<void(int fd)> watch);
    ~FsyncProbe();
    FsyncProbe(const FsyncProbe&) = delete;
    FsyncProbe& operator=(const FsyncProbe&) = delete;
};

}  // namespace norvik::test
