#pragma once
// Many files copied into one folder at once. The copies run on a few threads
// (separate files may overlap); each copy is then flushed by a flush of its
// own, handed to the kernel with the others' so the file system commits them
// together, and a copy gets its final name only once its data is on the
// disk. A copy a later check reads back then has its cached pages dropped,
// so that the check reads the disk. The folder itself is not flushed here:
// the caller flushes it once, after every name is placed, before anything
// relies on the names.
// Blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "organizer/naming/unique_names.h"
#include "organizer/run/verified_copy.h"
#include "platform/file_identity.h"

namespace norvik::organizer {

struct FolderCopy {
    std::filesystem::path source;
    std::string name;  // the wanted name; a numbered form when it is taken
};

struct PlacedCopy {
    std::string name;    // the final name in the folder
    std::string sha256;  // of the bytes read from the source
    std::uint64_t size = 0;
    platform::FileIdentity source;  // the source's, unchanged while it was copied
    // The copy's identity under its final name, when it was read back from
    // the disk while it was made and has not changed since.
    std::optional<platform::FileIdentity> read_back_as;
};

// Copies every file of `copies` into `folder` next to the names in `taken`,
// one result per copy in the same order. Every final name is chosen before
// the first copy starts, so the order in which the copies end does not
// change the names they get.
std::vector<std::expected<PlacedCopy, IoError>> copy_into_folder(const std::vector<FolderCopy>& copies,
                                                                 const std::filesystem::path& folder,
                                                                 TakenNames taken,
                                                                 ReadBack read_back = ReadBack::later);

}  // namespace norvik::organizer
