#include "llm/download/disk_checkpoint.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/regular_file.h"

namespace norvik {

std::expected<void, IoError> write_marker(const std::filesystem::path& marker, std::uint64_t value) {
    // The open never waits on a FIFO at the name, nor writes through a link.
    auto opened = platform::open_own_file(marker, platform::OwnFileMode::truncate);
    if (!opened) return std::unexpected(IoError::from(opened.error()));
    const int fd = opened->file.release();
    const std::string text = std::to_string(value);
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const auto e = IoError::from_errno(n < 0 ? errno : EIO);
            ::close(fd);
            return std::unexpected(e);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return std::unexpected(IoError::from_errno(errno));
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
