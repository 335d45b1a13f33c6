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

// A new file being written. Creating it fails when anything has the name (a
// link there is not followed); the writer holds an exclusive lock on it until
// it is closed, so the cleaner of interrupted copies leaves it alone.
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
    // The access and modification times of the open file `source`.
    std::expected<void, std::error_code> copy_times_from(int source_fd);
    // Flushes the content to the disk.
    std::expected<void, std::error_code> sync();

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

// The file system that holds a folder, watched from the moment this is made:
// one flush writes everything written there to the disk in a single commit,
// and fails when any write there failed since the watch began. Many small
// files then cost one commit instead of one each. Where the system cannot
// flush a whole file system as surely as each file's own flush would (a USB
// stick's FAT, a network folder), or cannot report its failures, the flush
// says errc::not_supported and the caller flushes its files one by one.
class FileSystemFlush {
public:
    static std::expected<FileSystemFlush, std::error_code> watch(const std::filesystem::path& folder);
    FileSystemFlush(FileSystemFlush&& other) noexcept;
    FileSystemFlush& operator=(FileSystemFlush&& other) noexcept;
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;
    ~FileSystemFlush();

    std::expected<void, std::error_code> flush();

private:
    explicit FileSystemFlush(int fd) : fd_(fd) {}
    int fd_ = -1;
};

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
