#pragma once
// Work that follows a copy the kernel makes, on a thread of its own, range
// by range in the order the copy wrote them, while the copy goes on: the
// source's SHA-256, read again from the page cache where the copy has just
// brought it; and, for a copy a move will rely on, each range read back from
// the disk once it is there and compared with the source. Holes the copy
// skipped are taken as the zeros they read as, never read.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/sha256.h"
#include "organizer/run/hashing_pipe.h"
#include "platform/file_data.h"
#include "platform/file_placing.h"
#include "platform/regular_file.h"

namespace norvik::organizer {

class WorkBehind {
public:
    // Called on the thread for each piece, in order: a range of data, or a
    // hole (`hole` true). False ends the work.
    using Each = std::function<bool(platform::ByteRange range, bool hole)>;

    explicit WorkBehind(Each each);
    // A copy given up on its way: the work left is dropped.
    ~WorkBehind();
    WorkBehind(const WorkBehind&) = delete;
    WorkBehind& operator=(const WorkBehind&) = delete;

    // The copy holds the data of `range`, after the holes since the last one.
    void copied(platform::ByteRange range);
    // The copy is `size` bytes long (a hole from the last data up to it).
    // Waits for the work: false when a piece ended it.
    bool finish(std::uint64_t size);

private:
    void hand(platform::ByteRange range, bool hole);
    void work_in_turn();

    Each each_;
    std::uint64_t handed_end_ = 0;                              // the caller's alone
    std::deque<std::pair<platform::ByteRange, bool>> pending_;  // guarded by the thread's mutex
    bool failed_ = false;                                       // likewise
    bool abandoned_ = false;                                    // likewise
    HashingThread thread_;                                      // last: stopped before the rest goes
};

// The SHA-256 of the source's bytes, holes hashed as zeros.
class HashBehind {
public:
    explicit HashBehind(const platform::RegularFile& source);

    void copied(platform::ByteRange range) { work_.copied(range); }
    // The digest of a copy `size` bytes long, empty when SHA-256 is not
    // available, or the error of a read (io_error when the file ended first).
    std::expected<std::string, std::error_code> digest(std::uint64_t size);

private:
    bool hash(platform::ByteRange range, bool hole);

    const platform::RegularFile& source_;
    std::unique_ptr<char[]> buffer_;
    Sha256 hash_;
    std::error_code failure_;  // the thread's until finish() returns
    WorkBehind work_;          // last: stopped before the rest goes
};

// Each range of data of the copy, once the disk has it, read back from the
// disk and compared with the source.
class CheckBehind {
public:
    CheckBehind(const platform::RegularFile& source, const platform::NewFile& copy);

    void copied(platform::ByteRange range) { work_.copied(range); }
    // Whether every range read back equal to the source. False also when it
    // could not be read back from the disk: the copy is then read again later.
    bool matched(std::uint64_t size) { return work_.finish(size); }

private:
    bool check(platform::ByteRange range, bool hole);

    const platform::RegularFile& source_;
    const platform::NewFile& copy_;
    std::unique_ptr<char[]> from_source_;
    std::unique_ptr<char[]> from_copy_;
    WorkBehind work_;  // last: stopped before the rest goes
};

}  // namespace norvik::organizer
