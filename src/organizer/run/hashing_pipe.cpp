#include "organizer/run/hashing_pipe.h"

#include <algorithm>

namespace norvik::organizer {
namespace {

// Buffers in flight on a hashing thread: the caller may run this far ahead.
constexpr std::size_t kSlots = 4;

}  // namespace

bool HashingThread::start(std::function<void()> loop) {
    try {
        thread_ = std::thread(std::move(loop));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void HashingThread::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread_.join();
}

HashingPipe::HashingPipe(std::uint64_t expected_size)
    // No larger than the file needs (one byte more tells that it grew), and
    // left unfilled, since every byte used is read into it first: small
    // documents come by the thousand.
    : buffer_size_(static_cast<std::size_t>(std::min<std::uint64_t>(expected_size + 1, kCopyBuffer))) {
    const bool apart = expected_size >= kHashApartFrom;
    for (std::size_t i = 0; i < (apart ? kSlots : 1); ++i) {
        slots_.push_back(std::make_unique_for_overwrite<char[]>(buffer_size_));
    }
    filled_.assign(slots_.size(), 0);
    // Without a thread to be had, the buffers are hashed in turn here.
    if (apart) thread_.start([this] { hash_in_turn(); });
}

std::span<char> HashingPipe::buffer() {
    const std::size_t slot = handed_ % slots_.size();
    if (thread_.running()) {
        std::unique_lock lock(thread_.mutex);
        thread_.changed.wait(lock, [&] { return handed_ - hashed_ < slots_.size(); });
    }
    return {slots_[slot].get(), buffer_size_};
}

void HashingPipe::hand_over(std::size_t filled) {
    const std::size_t slot = handed_ % slots_.size();
    if (!thread_.running()) {
        hash_.update(slots_[slot].get(), filled);
        ++handed_;
        return;
    }
    {
        std::lock_guard lock(thread_.mutex);
        filled_[slot] = filled;
        ++handed_;
    }
    thread_.changed.notify_all();
}

void HashingPipe::hash_in_turn() {
    std::unique_lock lock(thread_.mutex);
    for (;;) {
        thread_.changed.wait(lock, [&] { return hashed_ < handed_ || thread_.stopping; });
        if (hashed_ == handed_) return;  // stopping, nothing left
        const std::size_t slot = hashed_ % slots_.size();
        const std::size_t filled = filled_[slot];
        lock.unlock();
        hash_.update(slots_[slot].get(), filled);
        lock.lock();
        ++hashed_;
        thread_.changed.notify_all();
    }
}

std::string HashingPipe::digest() {
    thread_.stop();
    return hash_.hex_digest();
}

}  // namespace norvik::organizer
