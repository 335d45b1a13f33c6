#pragma once
// The checkpoints of a transfer: the partial file forced to disk, then the
// marker rewritten with the count it now vouches for. They run on a thread
// of their own so that receiving goes on while the disk catches up; the
// marker is still written only after the forced write it reports.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "core/io_error.h"

namespace norvik {

// Rewrites the marker as a whole with the decimal count.
std::expected<void, IoError> write_marker(const std::filesystem::path& marker, std::uint64_t value);

class DiskCheckpoint {
public:
    DiskCheckpoint(int fd, std::filesystem::path marker) : fd_(fd), marker_(std::move(marker)) {}
    ~DiskCheckpoint();
    DiskCheckpoint(const DiskCheckpoint&) = delete;
    DiskCheckpoint& operator=(const DiskCheckpoint&) = delete;

    // Starts a checkpoint for the first `done` bytes unless one is running
    // (then false). Returns the failure of an earlier checkpoint, if any.
    std::expected<bool, IoError> request(std::uint64_t done);
    // Waits for the checkpoint in flight, then forces the file and records
    // `done` at once.
    std::expected<void, IoError> complete(std::uint64_t done);

private:
    std::expected<void, IoError> sync_and_mark(std::uint64_t done);
    void run(std::stop_token stop);
    std::expected<void, IoError> wait_idle(std::unique_lock<std::mutex>& lock);

    int fd_;
    std::filesystem::path marker_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::uint64_t> pending_;
    bool running_ = false;
    std::optional<IoError> failure_;
    std::jthread thread_;
};

}  // namespace norvik
