#include "organizer/run/behind_copy.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace norvik::organizer {
namespace {

// What a hole reads as, hashed without reading it.
const std::array<char, kCopyBuffer> kZeros{};

// Bytes read back and compared at a time.
constexpr std::size_t kCheckStep = 1024 * 1024;

}  // namespace

WorkBehind::WorkBehind(Each each) : each_(std::move(each)) {
    // Without a thread to be had, copied() works in turn.
    thread_.start([this] { work_in_turn(); });
}

WorkBehind::~WorkBehind() {
    {
        std::lock_guard lock(thread_.mutex);
        abandoned_ = true;
    }
    thread_.stop();
}

void WorkBehind::hand(platform::ByteRange range, bool hole) {
    if (range.begin >= range.end) return;
    if (!thread_.running()) {
        if (!failed_ && !each_(range, hole)) failed_ = true;
        return;
    }
    {
        std::lock_guard lock(thread_.mutex);
        pending_.emplace_back(range, hole);
    }
    thread_.changed.notify_all();
}

void WorkBehind::copied(platform::ByteRange range) {
    hand({handed_end_, range.begin}, true);
    hand(range, false);
    handed_end_ = std::max(handed_end_, range.end);
}

bool WorkBehind::finish(std::uint64_t size) {
    hand({handed_end_, size}, true);
    handed_end_ = std::max(handed_end_, size);
    thread_.stop();
    return !failed_;
}

void WorkBehind::work_in_turn() {
    std::unique_lock lock(thread_.mutex);
    for (;;) {
        thread_.changed.wait(lock, [&] { return !pending_.empty() || thread_.stopping; });
        if (abandoned_ || failed_ || pending_.empty()) return;  // stopping, nothing left to do
        const auto [range, hole] = pending_.front();
        pending_.pop_front();
        lock.unlock();
        const bool done = each_(range, hole);
        lock.lock();
        if (!done) failed_ = true;
    }
}

HashBehind::HashBehind(const platform::RegularFile& source)
    : source_(source),
      buffer_(std::make_unique_for_overwrite<char[]>(kCopyBuffer)),
      work_([this](platform::ByteRange range, bool hole) { return hash(range, hole); }) {}

bool HashBehind::hash(platform::ByteRange range, bool hole) {
    for (std::uint64_t at = range.begin; at < range.end;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - at, kCopyBuffer));
        if (hole) {
            hash_.update(kZeros.data(), length);
        } else {
            const auto got = source_.read_at(at, buffer_.get(), length);
            if (!got || *got != length) {
                failure_ = got ? std::make_error_code(std::errc::io_error) : got.error();
                return false;
            }
            hash_.update(buffer_.get(), length);
        }
        at += length;
    }
    return true;
}

std::expected<std::string, std::error_code> HashBehind::digest(std::uint64_t size) {
    work_.finish(size);
    if (failure_) return std::unexpected(failure_);
    return hash_.hex_digest();
}

CheckBehind::CheckBehind(const platform::RegularFile& source, const platform::NewFile& copy)
    : source_(source),
      copy_(copy),
      from_source_(std::make_unique_for_overwrite<char[]>(kCheckStep)),
      from_copy_(std::make_unique_for_overwrite<char[]>(kCheckStep)),
      work_([this](platform::ByteRange range, bool hole) { return check(range, hole); }) {}

bool CheckBehind::check(platform::ByteRange range, bool hole) {
    // A hole of the copy was never written: it reads as zeros, as the
    // source's hole does.
    if (hole) return true;
    // Read from the disk, not from the pages the copy was written from.
    if (!copy_.wait_written(range.begin, range.size())) return false;
    copy_.drop_cached_pages(range.begin, range.size());
    // The whole range asked of the disk at once rather than read by read.
    copy_.start_reading(range.begin, range.size());
    for (std::uint64_t at = range.begin; at < range.end;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - at, kCheckStep));
        const auto copied = copy_.read_at(at, from_copy_.get(), length);
        const auto original = source_.read_at(at, from_source_.get(), length);
        if (!copied || !original || *copied != length || *original != length) return false;
        if (std::memcmp(from_copy_.get(), from_source_.get(), length) != 0) return false;
        at += length;
    }
    return true;
}

}  // namespace norvik::organizer
