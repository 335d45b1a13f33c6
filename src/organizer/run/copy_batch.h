#pragma once
// A confirmed batch copied into its destination folder: every file verified
// and placed under a free name, the folders it had to create counted so the
// undo can remove them again. Each copy's data is flushed to the disk before
// its name points at it (the copies and flushes of the batch overlap), and
// the folder is flushed once after its names are placed, before this
// returns: whatever the caller records or deletes next rests on durable
// copies. Blocking; never fails as a whole.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "organizer/file_problem.h"
#include "organizer/run/verified_copy.h"
#include "platform/file_identity.h"
#include "platform/file_placing.h"

namespace norvik::organizer {

struct CopyItem {
    std::filesystem::path source;  // the file as dropped (its exact bytes)
    std::string source_text;       // the batch's text for it
    std::string name;              // the requested name, extension included
};

struct CopiedFile {
    std::filesystem::path source;
    std::string source_text;
    std::string name;    // the final name in the destination
    std::string sha256;  // of the copied bytes
    std::uint64_t size = 0;
    platform::FileIdentity source_identity;  // unchanged while it was copied
    // The copy's identity when it was read back from the disk while it was
    // made: the check before an original goes need not read it again while
    // it and the original keep their identities.
    std::optional<platform::FileIdentity> read_back_as;
};

// The reply of confirm_batch.
struct TidyResult {
    std::string destination_dir;
    std::vector<std::string> copied;
    std::vector<FileProblem> failed;
    std::vector<FileProblem> not_moved;
    bool moved = false;
};
nlohmann::ordered_json tidy_result_to_json(const TidyResult& result);

struct CopyOutcome {
    TidyResult result;
    std::vector<CopiedFile> files;
    std::uint32_t created_dir = 0;
    // False when the folder's flush failed: the names may not survive a
    // power cut, so no original may go on their strength.
    bool names_durable = true;
};

// Makes the entries of a folder durable (platform::sync_folder; tests watch
// when it happens).
using FolderFlush = std::function<std::expected<void, std::error_code>(const std::filesystem::path&)>;

inline constexpr std::uint64_t kSpaceMargin = 52'428'800;

// `read_back`: while_copying for a move, whose originals go once their
// copies read back equal; none for a copy.
CopyOutcome copy_batch_task(const std::vector<CopyItem>& items, const std::filesystem::path& destination,
                            const FolderFlush& flush_folder = platform::sync_folder,
                            ReadBack read_back = ReadBack::later);

// Deletes the leftovers of interrupted copies in `folder` (dot-names ending
// ".norvik-tmp" that no writer holds).
void remove_leftover_copies(const std::filesystem::path& folder);

}  // namespace norvik::organizer
