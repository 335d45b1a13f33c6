#pragma once
// The SHA-256 of a file's bytes taken on a thread of its own while the
// caller moves them: hashing costs about as much as reading and writing a
// large file, so overlapped the two take the time of the slower instead of
// their sum. Small files are hashed on the caller's thread, where a thread
// would cost more than it saves. One caller thread at a time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/sha256.h"

namespace norvik::organizer {

// Bytes read, hashed and written in one go.
inline constexpr std::size_t kCopyBuffer = 262144;
// From this size on a file is hashed on a thread of its own.
inline constexpr std::uint64_t kHashApartFrom = 4 * 1024 * 1024;

// The thread of a hasher, waiting under `mutex` for the work handed over and
// ending, once stopped, with the work left done.
class HashingThread {
public:
    HashingThread() = default;
    // Stops the thread (a copy given up on its way leaves it little to do).
    ~HashingThread() { stop(); }
    HashingThread(const HashingThread&) = delete;
    HashingThread& operator=(const HashingThread&) = delete;

    // Runs `loop` on the thread; false when no thread is to be had.
    bool start(std::function<void()> loop);
    bool running() const { return thread_.joinable(); }
    // Tells the loop to end once its work is done, and waits for it.
    void stop();

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // guarded by mutex

private:
    std::thread thread_;
};

// The caller reads into a buffer, hands it over, and goes on with the next
// (writing the one handed over elsewhere) while the thread hashes the ones
// handed over, in order.
class HashingPipe {
public:
    // For a file of `expected_size` bytes; a file found larger is still
    // hashed whole.
    explicit HashingPipe(std::uint64_t expected_size);

    // The buffer to fill next. It stays the caller's to read (to write it
    // out) until buffer() is called again.
    std::span<char> buffer();
    // Hands over the first `filled` bytes of buffer(), hashed after every
    // earlier buffer.
    void hand_over(std::size_t filled);
    // Waits for every buffer handed over: the digest, 64 lower-case hex
    // digits, or empty when SHA-256 is not available. The pipe is spent.
    std::string digest();

private:
    void hash_in_turn();

    std::size_t buffer_size_;
    std::vector<std::unique_ptr<char[]>> slots_;
    std::vector<std::size_t> filled_;
    Sha256 hash_;
    std::uint64_t handed_ = 0;  // buffers handed over; guarded by the thread's mutex
    std::uint64_t hashed_ = 0;  // buffers hashed; likewise
    HashingThread thread_;      // last: stopped before the rest goes
};

}  // namespace norvik::organizer
