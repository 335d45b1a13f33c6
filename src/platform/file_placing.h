#pragma once
// The file operations of tidying documents up: a copy is written under a
// temporary name while its writer holds a lock on it, flushed, and given its
// final name without ever replacing an entry; a file is recognised again by
// its identity before anything deletes it; interrupted copies are cleared
// only when no writer holds them. Blocking; callers use the blocking pool.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/file_identity.h"

namespace norvik::platform {

// A new file being written, and read back by its writer. Creating it fails
// when anything has the name (a link there is not followed); the writer holds
// an exclusive lock on it until it is closed, so the cleaner of interrupted
// copies leaves it alone.
class NewFile {
public:
    NewFile() = default;
    explicit NewFile(int fd) : fd_(fd) {}
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    int fd() const { return fd_; }
    // Writes all `n` bytes (interrupted writes are retried).
    std::expected<void, std::error_code> write_all(const char* data, std::size_t n);
    // The same at `offset`, the file's position left where it was.
    std::expected<void, std::error_code> write_all_at(std::uint64_t offset, const char* data, std::size_t n);
    // Reads up to `n` bytes at `offset`; fewer only at the end of the file.
    std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, char* buffer, std::size_t n) const;
    // Makes the file `size` bytes long; what was never written reads as
    // zeros and takes no room on the disk.
    std::expected<void, std::error_code> set_size(std::uint64_t size);
    // The access and modification times of the open file `source`.
    std::expected<void, std::error_code> copy_times_from(int source_fd);
    // Flushes the content to the disk.
    std::expected<void, std::error_code> sync();
    // Copies up to `length` bytes at `offset` of the open file `source_fd` to
    // the same place in this file inside the kernel, without the bytes passing
    // through the program: the count copied, 0 at the source's end.
    // errc::not_supported where the kernel cannot copy between the two files
    // (another file system, an old kernel): the caller copies them itself.
    std::expected<std::size_t, std::error_code> copy_in(int source_fd, std::uint64_t offset, std::size_t length);
    // Starts writing the bytes [offset, offset + length) to the disk without
    // waiting (length 0: to the end), so a later sync() has little left to
    // wait for. Best effort: a file system that cannot do it leaves it all
    // to sync().
    void start_write_back(std::uint64_t offset, std::uint64_t length);
    // Writes the bytes [offset, offset + length) to the disk and waits until
    // the disk has them (not the file's size or place: sync() still makes
    // the file durable). False when the file system could not.
    bool wait_written(std::uint64_t offset, std::uint64_t length) const;
    // Drops the content's cached pages once sync() has put it on the disk:
    // the next read of the file comes from the disk, not from memory.
    // Best effort, as the file system allows.
    void drop_cached_pages() const;
    // The same for the bytes [offset, offset + length) once they are written.
    void drop_cached_pages(std::uint64_t offset, std::uint64_t length) const;
    // Starts reading the bytes [offset, offset + length) from the disk
    // without waiting, so that a read of them finds them already there or on
    // their way. Best effort.
    void start_reading(std::uint64_t offset, std::uint64_t length) const;

private:
    int fd_ = -1;
};

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path);

// Gives the file `existing` the further name `name`; fails with
// errc::file_exists when the name is taken. Never replaces an entry.
std::expected<void, std::error_code> link_new_name(const std::filesystem::path& existing,
                                                   const std::filesystem::path& name);

// Renames `from` to `to` only when `to` is free (errc::file_exists
// otherwise). A file system that cannot promise this refuses, and the
// refusal is the result: there is no fallback to a plain rename.
std::expected<void, std::error_code> rename_new_name(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Makes the entries of a folder durable.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// Deletes the regular file at `path` when no writer holds its lock and it is
// still the file that was locked; true when it was deleted, false when it is
// held or is not a regular file.
std::expected<bool, std::error_code> remove_unheld_file(const std::filesystem::path& path);

// Deletes the entry at `path` only when its identity is still `expected`:
// a file changed or replaced since it was checked is kept (errc::file_exists
// then says "it changed"). A read-only file is deleted like any other.
std::expected<void, std::error_code> remove_if_unchanged(const std::filesystem::path& path,
                                                         const FileIdentity& expected);

// The error of a file that changed between its check and its removal.
std::error_code changed_since_check_error();

}  // namespace norvik::platform
