#pragma once
// One file copied so that nothing is ever lost or replaced: the bytes go to a
// temporary dot-name in the receiving folder while their SHA-256 is taken,
// are flushed, and only then get a final name, by a new link (or a rename
// that refuses to replace). A crash leaves at most a temporary file, which
// the next copy into that folder clears.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/io_error.h"
#include "organizer/naming/safe_names.h"
#include "organizer/naming/unique_names.h"
#include "platform/file_placing.h"

namespace norvik::organizer {

inline constexpr std::string_view kTempSuffix = ".norvik-tmp";

// "." + name + ".norvik-tmp" in `folder`, shortened to fit a folder entry.
std::filesystem::path temporary_path(const std::filesystem::path& folder, std::string_view name);

// A name cut to fit `limit` bytes, its extension kept.
std::string fit_name(std::string_view name, std::size_t limit = kMaxNameBytes);

// Whether and when a copy is read back from the disk.
enum class ReadBack {
    none,           // never: a copy that no original's removal relies on
    later,          // by the check that runs before a move deletes an original
    while_copying,  // a large file the kernel copies: behind the copy, so that
                    // the check finds it done; the others later
};

// A finished copy under its temporary name, still open and locked by us.
struct FinishedCopy {
    platform::NewFile file;
    std::string sha256;  // of the bytes read from the source
    std::uint64_t size = 0;
    platform::FileIdentity source;  // the source's, unchanged while it was copied
    // The copy's identity once every byte of it was read back from the disk
    // and found equal to the source; nothing when it was not read back.
    std::optional<platform::FileIdentity> read_back_as;
};

// The error of a source whose size changed while it was copied.
IoError changed_during_copy();

// Copies `source` to the new file `temporary` (an unheld leftover there is
// removed first), hashing as it goes; the source's holes stay holes in the
// copy. Flushed before it returns, its cached pages then dropped so that a
// check of the copy reads the disk. On failure nothing of the copy is left.
std::expected<FinishedCopy, IoError> copy_verified(const std::filesystem::path& source,
                                                   const std::filesystem::path& temporary);

// The same copy, not yet flushed (a large one is already on its way to the
// disk): the caller flushes it before it gets a name, and removes `temporary`
// when that flush fails.
std::expected<FinishedCopy, IoError> copy_unflushed(const std::filesystem::path& source,
                                                    const std::filesystem::path& temporary,
                                                    ReadBack read_back = ReadBack::later);

// Gives the finished `temporary` its final name in `folder`: `name` or the
// first free numbered form, never over an existing entry; the folder entry is
// flushed. `taken` grows with every name tried. Returns the final name.
std::expected<std::string, IoError> link_into_place(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& folder, std::string_view name,
                                                    TakenNames& taken);

// The same without the folder's flush: for many names placed in one folder,
// which the caller then flushes once.
std::expected<std::string, IoError> place_unflushed(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& folder, std::string_view name,
                                                    TakenNames& taken);

// The user's reason for a failed copy or placement.
std::string copy_error_text(const IoError& error);

// Whether the regular file at `path` (a link is not followed) has this size
// and SHA-256. On true, `identity` (when given) is the file's identity while
// it was read, for a later removal that must find it unchanged.
std::expected<bool, IoError> file_matches(const std::filesystem::path& path, std::uint64_t size,
                                          std::string_view sha256, platform::FileIdentity* identity = nullptr);

bool is_disk_full(const std::error_code& code);
bool is_in_use(const std::error_code& code);

}  // namespace norvik::organizer
