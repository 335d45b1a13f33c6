#include "llm/download/disk_checkpoint.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/durable_file.h"

namespace norvik {

std::expected<void, IoError> write_marker(const std::filesystem::path& marker, std::uint64_t value) {
    // Replaced whole: a program killed while it writes the count leaves the
    // last one, where a file emptied and then written left none, and the
    // next run started over. Nothing standing at the names is written
    // through or waited on.
    auto written = platform::write_file_atomically(marker, std::to_string(value));
    if (!written) return std::unexpected(IoError::from(written.error()));
    return {};
}

DiskCheckpoint::~DiskCheckpoint() {
    if (thread_.joinable()) {
        thread_.request_stop();
        cv_.notify_all();
    }
}

std::expected<void, IoError> DiskCheckpoint::sync_and_mark(std::uint64_t done) {
    if (::fdatasync(fd_) != 0) return std::unexpected(IoError::from_errno(errno));
    return write_marker(marker_, done);
}

void DiskCheckpoint::run(std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), "norvik-ckpt");
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stop.stop_requested() || pending_.has_value(); });
        if (!pending_) return;
        const std::uint64_t done = *std::exchange(pending_, std::nullopt);
        lock.unlock();
        auto result = sync_and_mark(done);
        lock.lock();
        running_ = false;
        if (!result && !failure_) failure_ = result.error();
        cv_.notify_all();
    }
}

std::expected<bool, IoError> DiskCheckpoint::request(std::uint64_t done) {
    std::unique_lock lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    if (running_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (const std::system_error&) {
            lock.unlock();
            auto inline_done = sync_and_mark(done);  // no thread to spare: checkpoint in line
            if (!inline_done) return std::unexpected(inline_done.error());
            return true;
        }
    }
    pending_ = done;
    running_ = true;
    cv_.notify_all();
    return true;
}

std::expected<void, IoError> DiskCheckpoint::wait_idle(std::unique_lock<std::mutex>& lock) {
    cv_.wait(lock, [&] { return !running_; });
    if (failure_) return std::unexpected(*failure_);
    return {};
}

std::expected<void, IoError> DiskCheckpoint::complete(std::uint64_t done) {
    {
        std::unique_lock lock(mutex_);
        if (auto idle = wait_idle(lock); !idle) return idle;
    }
    return sync_and_mark(done);
}

}  // namespace norvik
