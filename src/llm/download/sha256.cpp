/*
 * Hashes a stream on a worker thread fed through a queue that one mutex and condition variable
 * guard. The producer copies pieces in, the worker hashes them in arrival order, and finishing
 * closes the queue, joins the worker and reads the digest. If no thread starts, the caller's
 * thread does the hashing.
 */
#include "llm/download/sha256.h"

#include <pthread.h>

namespace norvik {

namespace {
constexpr std::size_t kMaxBacklog = 64ULL << 20;
}

BackgroundSha256::BackgroundSha256() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        inline_only_ = true;
    }
}

BackgroundSha256::~BackgroundSha256() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
}

void BackgroundSha256::run() {
    ::pthread_setname_np(::pthread_self(), "norvik-sha256");
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return closing_ || !backlog_.empty(); });
        if (backlog_.empty()) return;
        std::vector<char> piece = std::move(backlog_.front());
        backlog_.pop_front();
        lock.unlock();
        // Hashing runs unlocked so the producer can keep queuing; the piece still counts in
        // backlog_bytes_ until it is done.
        hash_.update(piece.data(), piece.size());
        lock.lock();
        backlog_bytes_ -= piece.size();
        cv_.notify_all();
    }
}

void BackgroundSha256::update(const void* data, std::size_t size) {
    if (inline_only_) {
        hash_.update(data, size);
        return;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::unique_lock lock(mutex_);
    // The limit is tested before adding: with 63 MiB waiting, a 2 MiB piece still enters and makes
    // 65.
    cv_.wait(lock, [&] { return backlog_bytes_ < kMaxBacklog; });
    backlog_.emplace_back(bytes, bytes + size);
    backlog_bytes_ += size;
    cv_.notify_all();
}

std::string BackgroundSha256::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        cv_.notify_all();
        thread_.join();  // the thread drains the backlog before it ends
    }
    return hash_.hex_digest();
}

}  // namespace norvik
