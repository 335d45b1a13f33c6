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

HashBehind::HashBehind(const platform::RegularFile& file)
    : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kCopyBuffer)) {
    // Without a thread to be had, copied_up_to hashes in turn.
    thread_.start([this] { hash_in_turn(); });
}

void HashBehind::copied_up_to(std::uint64_t end) {
    if (!thread_.running()) {
        if (!failure_) hash_up_to(end, nullptr);
        return;
    }
    {
        std::lock_guard lock(thread_.mutex);
        copied_ = end;
    }
    thread_.changed.notify_all();
}

bool HashBehind::hash_up_to(std::uint64_t end, std::unique_lock<std::mutex>* lock) {
    while (hashed_ < end) {
        const std::uint64_t from = hashed_;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, kCopyBuffer));
        if (lock) lock->unlock();
        const auto got = file_.read_at(from, buffer_.get(), length);
        if (got && *got == length) hash_.update(buffer_.get(), length);
        if (lock) lock->lock();
        if (!got || *got != length) {
            failure_ = got ? std::make_error_code(std::errc::io_error) : got.error();
            return false;
        }
        hashed_ = from + length;
    }
    return true;
}

void HashBehind::hash_in_turn() {
    std::unique_lock lock(thread_.mutex);
    for (;;) {
        thread_.changed.wait(lock, [&] { return hashed_ < copied_ || thread_.stopping; });
        if (hashed_ >= copied_) return;  // stopping, nothing left
        if (!hash_up_to(copied_, &lock)) return;
    }
}

std::expected<std::string, std::error_code> HashBehind::digest() {
    thread_.stop();
    if (failure_) return std::unexpected(failure_);
    return hash_.hex_digest();
}

}  // namespace norvik::organizer
