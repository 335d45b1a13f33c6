#pragma once
// The search of the PC's folders: a breadth-first walk that tests every file's
// name against the search words, then, when names found little, reads the text
// of the newest candidate documents. One blocking function, stopped by the
// chat's stop flag or its limits; folders and files it cannot read are passed over.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "search/files/path_list.h"
#include "search/hit.h"
#include "settings/config.h"

namespace norvik::search {

// The most hits the chat shows, the top of the results setting. Only these
// are kept with what a card shows (name, date, size): a walk asked for more
// (no setting can) keeps the further name hits as their paths alone.
constexpr std::uint64_t kMostShownHits = 100;

struct FileHit {
    std::string path;                       // as the root spells it, in the system's bytes
    std::string name;                       // the file name as text, invalid bytes replaced
    std::optional<std::uint64_t> modified;  // whole seconds since 1970 UTC; none before 1970
    std::uint64_t size = 0;
    bool in_text = false;                   // found in the text rather than the name
    bool operator==(const FileHit&) const = default;
};

enum class SearchStop { Cancelled, TimeLimit, FileLimit, ResultLimit, Unresponsive };

// "Cancelled", "TimeLimit" ... as the log writes them.
std::string_view search_stop_name(SearchStop stop);

struct WalkOutcome {
    std::vector<FileHit> hits;  // names first, then texts; newest first within each
    PathList more;              // name hits past kMostShownHits, in the order found
    std::uint32_t looked_at = 0;
    std::uint32_t read = 0;
    std::uint32_t unread = 0;
    std::optional<SearchStop> stop;
};

// The hits found so far, kept for a flow that stops waiting for the walk.
struct FoundSoFar {
    std::mutex mutex;
    std::vector<FileHit> hits;
    PathList more;
};

// What the walk needs of the chat to show cards while it searches.
struct CardSink {
    // The card number of a file's path (the chat locks its state around the registry).
    std::function<std::int64_t(const std::filesystem::path&)> register_file_card;
    // Sends wisp://chat-results for the turn with every card so far, `searching` true.
    std::function<void(std::uint64_t turn, const std::vector<Hit>& cards)> emit_searching;
};

struct WalkLimits {
    std::chrono::milliseconds time_limit{15000};
    std::uint64_t max_results = 30;
    std::uint64_t content_max_bytes = 20971520;
    std::uint32_t max_depth = 8;
    std::uint32_t max_files = 20000;
    std::uint32_t content_max_files = 40;
    bool read_contents = true;
};

// The settings clamped: seconds 2..60, results 1..100, bytes 1 MiB..200 MiB,
// depth 1..20, files 100..200000, content files at most 500.
WalkLimits clamp_walk_limits(const SearchConfig& search);

struct WalkRequest {
    std::vector<std::filesystem::path> roots;
    std::vector<std::string> words;       // folded search words
    std::vector<std::string> extensions;  // lower case, no dot; empty: every extension
    WalkLimits limits;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<FoundSoFar> found_so_far;
    std::uint64_t turn = 0;
    std::filesystem::path pdf_folder;  // where the PDF helper lies; empty: beside the program
    // The mount points the walk never enters; empty: the system's mount table.
    std::function<std::unordered_set<std::string>()> mount_table;
};

// Reports each hit as the walk finds it: stored once, in found_so_far (the
// outcome takes them from there), and sent to the chat at most every 300 ms
// with every card so far, the first kMostShownHits only. A hit becomes a card
// (registered, dated) only when it is sent, so a walk that ends between two
// sendings never builds cards its final answer replaces. Hits after the stop
// flag are kept for the outcome only.
class FileHitReporter {
public:
    using Clock = std::chrono::steady_clock;
    FileHitReporter(const WalkRequest& request, CardSink sink, std::function<Clock::time_point()> now = Clock::now);
    void report(FileHit hit);
    // A hit past kMostShownHits: its path alone, never a card.
    void report_path(std::string_view folder, std::string_view name);

    std::size_t reported() const { return reported_; }
    // Every hit reported and still in found_so_far, in the order reported; the reporter keeps none.
    std::vector<FileHit> take_hits();
    // Every path reported and still in found_so_far, in the order reported.
    PathList take_paths();

private:
    void emit();

    const WalkRequest& request_;
    CardSink sink_;
    std::function<Clock::time_point()> now_;
    std::optional<Clock::time_point> last_emission_;
    std::shared_ptr<FoundSoFar> store_;  // the request's found_so_far, or the reporter's own
    std::vector<FileHit> after_stop_;
    PathList paths_after_stop_;
    std::size_t reported_ = 0;
    std::vector<FileHit> uncarded_;  // shown hits not sent yet: copies, at most kMostShownHits in all
    std::vector<Hit> cards_;
};

WalkOutcome walk_pc_folders(const WalkRequest& request, FileHitReporter& reporter);

// The text of a document for the content search, within `budget`: at most 60000
// characters and 10 pages; none on any failure or without text.
std::optional<std::string> read_text_for_search(const std::filesystem::path& path,
                                                const std::filesystem::path& pdf_folder,
                                                std::chrono::steady_clock::duration budget);

// Newest first, stable; files without a time last.
void sort_hits_newest_first(std::vector<FileHit>& hits);

// Name hits before text hits, each group newest first, stable.
void sort_walk_hits(std::vector<FileHit>& hits);

// True when every word's stem lies inside the folded name's stem and the
// extension passes the filter.
bool name_matches(std::string_view name, const std::vector<std::string>& word_stems,
                  const std::vector<std::string>& extensions);

// Every stem begins some word of the folded text.
bool text_matches(std::string_view text, const std::vector<std::string>& word_stems);

// A folder name the walk never enters (system, package and hidden folders, bundles).
bool skipped_folder_name(std::string_view name);

}  // namespace norvik::search
