#pragma once
// Lets a test see every fsync and syncfs made by the code linked into its
// program, to check that a new or renamed name is made durable, and what
// happens when a flush of a whole file system fails. Linking this library
// interposes both calls for the whole test program.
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

// Calls `watch` with the descriptor of every syncfs until the probe ends. A
// non-zero answer fails that call with this errno without running it.
class SyncfsProbe {
public:
    explicit SyncfsProbe(std::function<int(int fd)> watch);
    ~SyncfsProbe();
    SyncfsProbe(const SyncfsProbe&) = delete;
    SyncfsProbe& operator=(const SyncfsProbe&) = delete;
};

}  // namespace norvik::test
