#pragma once
// Exclusive, non-blocking locks on files: the portable and demo folder locks,
// the single-instance check, and files that mark a live owner (the model
// server's pid file), which another process reads as abandoned only once the
// lock is free, that is once the owner has ended. Lock files lie in the data
// and runtime folders, where anything may stand at their names: they are
// opened as regular files only, without waiting and without following a
// link, and read with a bound.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::platform {

enum class LockOutcome { locked, busy };

// Opens (creating, never truncating) `lock_file` and tries an exclusive lock
// without waiting. On `locked` the descriptor stays open, close-on-exec, for
// the rest of the process, so the lock ends only with the process.
std::expected<LockOutcome, std::string> lock_for_process_life(const std::filesystem::path& lock_file);

// A file this process holds an exclusive lock on until the object ends; the
// lock also ends with the process, however it ends, and no child inherits it.
class HeldFile {
public:
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    const std::filesystem::path& path() const { return path_; }
    // Its whole text; an error when it holds more than `limit` bytes.
    std::expected<std::string, std::string> text(std::size_t limit) const;
    // When it was last written; the epoch when the system cannot tell.
    std::chrono::system_clock::time_point written() const;
    // Removes it from its folder, while still locked, unless another file
    // has taken its name meanwhile.
    std::expected<void, std::string> remove();

private:
    friend struct HeldFileAccess;
    HeldFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Writes `text` as the whole content of `file` and keeps it locked. A file of
// that name that another holder still locks loses its name to this one: the
// newest writer is the one the name speaks of.
std::expected<HeldFile, std::string> write_held_file(const std::filesystem::path& file, std::string_view text);

// The file at `file`, now locked by this process, when it exists and nobody
// holds it: its writer has ended. Nothing when it is missing or still held.
std::expected<std::optional<HeldFile>, std::string> take_abandoned_file(const std::filesystem::path& file);

// Where the file system keeps no locks (a network file system without its
// lock service), a lock made of a file instead: created exclusively, holding
// this computer's name, this process and its start, and removed when the
// object ends. A file left by a process of this computer that has ended is
// taken over; one made on another computer stays that computer's until it is
// removed.
class CreatedLock {
public:
    CreatedLock(CreatedLock&& other) noexcept;
    CreatedLock& operator=(CreatedLock&& other) noexcept;
    CreatedLock(const CreatedLock&) = delete;
    CreatedLock& operator=(const CreatedLock&) = delete;
    ~CreatedLock();

private:
    friend struct CreatedLockAccess;
    CreatedLock(std::filesystem::path path, unsigned long long device, unsigned long long inode)
        : path_(std::move(path)), device_(device), inode_(inode) {}
    std::filesystem::path path_;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
};

struct CreatedLockClaim {
    std::optional<CreatedLock> held;  // this process holds it now
    // Otherwise: the computer whose process holds it, empty for this one.
    std::string holder_host;
};

std::expected<CreatedLockClaim, std::string> take_created_lock(const std::filesystem::path& file);

}  // namespace norvik::platform
