#pragma once
// A confirmed batch copied into its destination folder: every file verified
// and placed under a free name, the folders it had to create counted so the
// undo can remove them again. Blocking; never fails as a whole.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "organizer/file_problem.h"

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
};

inline constexpr std::uint64_t kSpaceMargin = 52'428'800;

CopyOutcome copy_batch_task(const std::vector<CopyItem>& items, const std::filesystem::path& destination);

// Deletes the leftovers of interrupted copies in `folder` (dot-names ending
// ".norvik-tmp" that no writer holds).
void remove_leftover_copies(const std::filesystem::path& folder);

}  // namespace norvik::organizer
