/*
 * The classified readings vote first, because the winning category and its folder name decide the
 * destination, and the names already present there limit what the items may be called. Readings
 * without a classification cast no vote but still become items, numbered in the order they were
 * read. Each proposed name is reserved before the next item is named, so the order of the readings
 * also decides who keeps a contested name.
 */
#include "organizer/batch_assembly.h"

#include <array>

#include "core/language.h"
#include "organizer/destinations/run_places.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "organizer/naming/unique_names.h"

namespace norvik::organizer {
namespace {

constexpr std::size_t kFolderNameChars = 60;

}  // namespace

std::pair<Category, std::string> vote_category_and_folder(const std::vector<BatchVote>& votes) {
    std::array<std::size_t, kAllCategories.size()> counts{};
    Category winner = Category::altro;
    std::size_t best = 0;
    for (const auto& v : votes) ++counts[static_cast<std::size_t>(v.category)];
    // The first vote whose category has the highest count.
    for (const auto& v : votes) {
        const std::size_t n = counts[static_cast<std::size_t>(v.category)];
        // Strictly greater, so a tie stays with the category met first: for the votes B, A, A, B
        // both count 2 and B wins.
        if (n > best) {
            best = n;
            winner = v.category;
        }
    }
    for (const auto& v : votes) {
        // Only votes for the winner may name the folder; when safe_file_name leaves nothing of one
        // name, the next such vote gets its turn.
        if (v.category != winner) continue;
        if (std::string name = safe_file_name(v.folder_name, kFolderNameChars); !name.empty()) return {winner, name};
    }
    return {winner, std::string(BiText{"Documenti", "Documents"}.pick_folder())};
}

PendingBatch propose_names_task(std::vector<FileReading> readings, std::vector<FileProblem> rejected,
                                const std::filesystem::path& main_folder, std::uint64_t batch_id) {
    std::vector<BatchVote> votes;
    for (const auto& r : readings) {
        if (const auto* c = std::get_if<Classified>(&r.outcome)) votes.push_back({c->category, c->folder_name});
    }
    PendingBatch batch;
    batch.id = batch_id;
    std::tie(batch.category, batch.folder_name) = vote_category_and_folder(votes);
    batch.destination = join_name(main_folder, batch.folder_name);
    batch.destination_dir = path_text(batch.destination);
    batch.rejected = std::move(rejected);

    TakenNames taken = existing_names(batch.destination);
    std::uint32_t id = 0;
    for (auto& r : readings) {
        BatchItem item;
        item.id = ++id;
        item.source = r.source_path;
        item.source_path = path_text(r.source_path);
        // The reading gives its name away here, so the steps below take it from the item.
        item.original_name = std::move(r.original_name);
        std::string name;
        if (auto* c = std::get_if<Classified>(&r.outcome)) {
            name = proposed_file_name(c->analysis, item.original_name);
            item.status = ItemStatus::ok;
            item.analysis = std::move(c->analysis);
        } else {
            item.status = std::get<ItemStatus>(r.outcome);
            // A duplicate keeps the name it came with; the other statuses get the to-check form.
            name = item.status == ItemStatus::duplicate ? item.original_name : to_check_file_name(item.original_name);
        }
        item.proposed_name = unique_name_in(name, taken);
        taken.insert(name_key(item.proposed_name));
        batch.items.push_back(std::move(item));
    }
    return batch;
}

}  // namespace norvik::organizer
