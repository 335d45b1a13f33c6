#pragma once
// The readings of one drop become one batch: the category with the most
// votes, its first usable folder name, the default destination (main folder
// plus folder name), numbered items and proposed names that are free there
// and within the batch. Blocking (it lists one folder).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "organizer/batch.h"
#include "organizer/file_reading.h"

namespace norvik::organizer {

struct BatchVote {
    Category category;
    std::string folder_name;
};

// The winner of the votes (ties to the earliest first vote; `altro` without
// votes) and its folder name ("Documenti" / "Documents" without a usable one).
std::pair<Category, std::string> vote_category_and_folder(const std::vector<BatchVote>& votes);

PendingBatch propose_names_task(std::vector<FileReading> readings, std::vector<FileProblem> rejected,
                                const std::filesystem::path& main_folder, std::uint64_t batch_id);

}  // namespace norvik::organizer
