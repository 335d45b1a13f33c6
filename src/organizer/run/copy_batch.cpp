/*
 * Copies a batch's files into one folder and reports file by file. copy_batch_task weeds out
 * unreadable sources, checks the space, creates and flushes the folders, clears old temporaries,
 * then copies and flushes the placed names. A bad source fails alone, while missing space or an
 * uncreatable folder fails all the files still in the run. The caller relies on names_durable
 * before removing originals, and on created_dir for its record.
 */
#include "organizer/run/copy_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "organizer/destinations/run_places.h"
#include "organizer/loggers.h"
#include "organizer/naming/safe_names.h"
#include "organizer/naming/unique_names.h"
#include "organizer/run/empty_folders.h"
#include "organizer/run/folder_copies.h"
#include "organizer/run/verified_copy.h"
#include "platform/file_data.h"
#include "platform/file_placing.h"
#include "platform/system_info.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

// Rounds up without adding to `bytes` first, which could overflow: 1,048,576 gives 1 and 1,048,577
// gives 2.
std::uint64_t mib_up(std::uint64_t bytes) { return bytes / 1'048'576 + (bytes % 1'048'576 ? 1 : 0); }

// Free space is asked of a folder that exists, so this climbs from a destination not yet created.
// The root is its own parent, hence the second way out of the loop.
fs::path nearest_existing(const fs::path& destination) {
    std::error_code ec;
    for (fs::path p = destination; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec)) return p;
        if (p == p.parent_path()) break;
    }
    return destination;
}

// Must be asked before the folders are created. With only /home/u/Documenti there,
// /home/u/Documenti/Fatture/2024 gives 2.
std::uint32_t missing_levels(const fs::path& destination) {
    std::uint64_t count = 0;
    for (fs::path p = destination; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        ++count;
        if (p == p.parent_path()) break;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

nlohmann::ordered_json tidy_result_to_json(const TidyResult& r) {
    auto problems = [](const std::vector<FileProblem>& list) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& p : list) out.push_back(file_problem_to_json(p));
        return out;
    };
    return nlohmann::ordered_json{{"destination_dir", r.destination_dir},
                                  {"copied", r.copied},
                                  {"failed", problems(r.failed)},
                                  {"not_moved", problems(r.not_moved)},
                                  {"moved", r.moved}};
}

void remove_leftover_copies(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    // increment(ec) reports an error where ++ would throw; the clean-up then simply ends early.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        // Both marks are needed, the leading dot and the suffix, so a file with only one of them
        // is left alone.
        if (!name.starts_with('.') || !name.ends_with(kTempSuffix)) continue;
        auto removed = platform::remove_unheld_file(it->path());
        if (!removed) organizer_log()->warn("temporaneo {} non rimosso: {}", utf8_lossy(name), removed.error().message());
    }
}

CopyOutcome copy_batch_task(const std::vector<CopyItem>& items, const fs::path& destination,
                            const FolderFlush& flush_folder, ReadBack read_back) {
    CopyOutcome out;
    out.result.destination_dir = path_text(destination);
    // Points into `items`, which outlives the list.
    struct ToCopy {
        const CopyItem* item;
        std::uint64_t data;  // what the copy writes: the size less the source's holes
    };
    std::vector<ToCopy> to_copy;
    for (const auto& item : items) {
        struct stat st {};
        if (::stat(item.source.c_str(), &st) != 0) {
            // Takes errno at once, before building the text can change it.
            const auto error = std::error_code(errno, std::system_category());
            out.result.failed.push_back({item.name, fill(pick("Lettura non riuscita: {}", "Read failed: {}"), {error.message()})});
            continue;
        }
        // stat follows links, so a link to a regular file passes while a folder or a device does
        // not.
        if (!S_ISREG(st.st_mode)) {
            out.result.failed.push_back({item.name, std::string(pick("Non è un file.", "It's not a file."))});
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // Fewer blocks than bytes: a sparse file, whose copy keeps its holes.
        const bool sparse = static_cast<std::uint64_t>(st.st_blocks) * 512 < size;
        // When the holes cannot be measured the full size is used, which can only ask for too much
        // space.
        to_copy.push_back({&item, sparse ? platform::data_bytes(item.source).value_or(size) : size});
    }
    if (to_copy.empty()) return out;

    auto fail_all = [&](const std::string& reason) {
        for (const auto& c : to_copy) out.result.failed.push_back({c.item->name, reason});
    };
    std::uint64_t needed = kSpaceMargin;
    for (const auto& c : to_copy) {
        // Stops at the maximum instead of wrapping round: a wrapped sum would look small and pass
        // the check below.
        needed = c.data > std::numeric_limits<std::uint64_t>::max() - needed ? std::numeric_limits<std::uint64_t>::max()
                                                                              : needed + c.data;
    }
    if (auto free = platform::free_disk_space(nearest_existing(destination)); !free) {
        organizer_log()->warn("spazio libero non disponibile ({}): procedo comunque", free.error().message);
    } else if (needed > *free) {
        // Needed is rounded up and available down, so the two numbers always differ: 5,242,881
        // bytes against 5,242,880 read as 6 MB and 5 MB.
        fail_all(fill(pick("Spazio insufficiente: servono circa {} MB, ce ne sono {} MB.",
                           "Not enough space: about {} MB needed, {} MB available."),
                      {std::to_string(mib_up(needed)), std::to_string(*free / 1'048'576)}));
        return out;
    }

    const std::uint32_t levels = missing_levels(destination);
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        fail_all(fill(pick("Impossibile creare la cartella di destinazione: {}", "Couldn't create the destination folder: {}"),
                      {ec.message()}));
        return out;
    }
    // The new folders themselves must survive a crash before files go in.
    fs::path level = destination;
    // A new folder's name is kept in its parent, so the parents are flushed: for new Fatture/2024,
    // first Fatture, then the folder that holds it.
    for (std::uint32_t i = 0; i < levels && !level.empty(); ++i, level = level.parent_path()) {
        (void)flush_folder(level.parent_path());
    }
    remove_leftover_copies(destination);

    std::vector<FolderCopy> copies;
    copies.reserve(to_copy.size());
    for (const auto& c : to_copy) copies.push_back({c.item->source, default_document_name(c.item->name, 200)});
    // Results come in the order of to_copy, which the loop relies on to match them. The existing
    // names are listed after the clean-up, so removed temporaries do not count as taken.
    auto results = copy_into_folder(copies, destination, existing_names(destination), read_back);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CopyItem& item = *to_copy[i].item;
        if (!results[i]) {
            out.result.failed.push_back({item.name, copy_error_text(results[i].error())});
            continue;
        }
        // Copied here before the next statement moves the same name away.
        out.result.copied.push_back(results[i]->name);
        out.files.push_back({item.source, item.source_text, std::move(results[i]->name), std::move(results[i]->sha256),
                             results[i]->size, results[i]->source, results[i]->read_back_as});
    }
    // Once for all the names placed, before anything relies on them (the
    // archive's record, the removal of an original).
    if (!out.files.empty()) {
        if (auto flushed = flush_folder(destination); !flushed) {
            organizer_log()->warn("cartella {} non scritta sul disco: {}", path_text(destination), flushed.error().message());
            // The copies stay and count as placed; only the removal of originals is ruled out.
            out.names_durable = false;
        }
    }
    if (out.files.empty()) {
        // Nothing was placed, so the folders made for this run go again; `levels` keeps those that
        // were there before out of it.
        remove_empty_folders(destination, levels);
        return out;
    }
    out.created_dir = levels;
    return out;
}

}  // namespace norvik::organizer
