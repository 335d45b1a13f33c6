#pragma once
// Hashing a download while its bytes arrive.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sha256.h"

namespace norvik {

// SHA-256 of a stream computed on a thread of its own, so that receiving and
// hashing proceed side by side. Pieces are copied in; a bounded backlog makes
// a fast producer wait for the hash to catch up.
class BackgroundSha256 {
public:
    BackgroundSha256();
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void update(const void* data, std::size_t size);
    // Waits for the backlog and returns the digest (empty on failure).
    std::string finish();

private:
    void run();

    Sha256 hash_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<char>> backlog_;
    std::size_t backlog_bytes_ = 0;
    bool closing_ = false;
    bool inline_only_ = false;  // no thread could be started
    std::thread thread_;
};

}  // namespace norvik
