/*
 * Searches the folders of a request for files whose names hold every search word and, when the
 * names give few hits, reads the text of the documents met on the way. Walk runs the two passes in
 * order: name_phase lists folders breadth first and gathers candidates, then content_phase reads
 * the newest of them. Both hand their hits to a FileHitReporter, whose count decides when to stop,
 * when to keep bare paths and whether texts are read at all. The reporter keeps the hits in a
 * store that the request may share, under its mutex, and sends cards at spaced moments. The count
 * must be read before take_hits, which sets it back to zero.
 */
#include "search/files/folder_walk.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/ascii_text.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "extract/extract_text.h"
#include "platform/folder_listing.h"
#include "platform/system_info.h"
#include "search/files/outcome_texts.h"
#include "search/search_words.h"

namespace norvik::search {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kContentChars = 60'000;
constexpr std::uint32_t kContentPages = 10;
// Up to four name hits still let the texts be read; the fifth drops the candidates gathered so
// far.
constexpr std::size_t kFewNameHits = 4;
// Entries between two looks at the stop flag and the clock inside a folder. The counter runs on
// across folders, so many small ones add up too.
constexpr std::uint64_t kCheckEvery = 64;
// The shortest time between two emissions of cards, so that a burst of hits does not become a
// burst of updates.
constexpr auto kEmissionGap = std::chrono::milliseconds(300);

bool is_ascii(std::string_view s) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80 without
    // the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The search form of a file name into `out`, whose buffer a walk reuses from
// name to name; most names are plain ASCII and skip the Unicode work.
void fold_name(std::string_view name, std::string& out) {
    if (!is_ascii(name)) {
        out = fold_for_search(name);
        return;
    }
    out.assign(name);
    for (char& c : out) c = ascii_lower(c);
}

// The stem and the extension of a name: split at its last dot, unless that dot is its first character.
std::pair<std::string_view, std::optional<std::string_view>> split_extension(std::string_view name) {
    // "a.tar.gz" gives "a.tar" and "gz"; ".profile" stays whole with no extension; "note." has an
    // extension that is empty, not missing. The results are views into `name` and must not outlive
    // it.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// The ASCII lower-cased extension of the name as stored, for the content candidates.
std::optional<std::string> raw_extension(std::string_view name) {
    const auto [stem, ext] = split_extension(name);
    if (!ext || ext->empty()) return std::nullopt;
    return ascii_lower(*ext);
}

// True when every word's stem lies inside the folded name's stem and the extension passes the filter.
bool folded_name_matches(std::string_view folded, const std::vector<std::string>& word_stems,
                         const std::vector<std::string>& extensions) {
    // all_of is true for an empty list, so without this line a search with no words would match
    // every name.
    if (word_stems.empty()) return false;
    const auto [stem, ext] = split_extension(folded);
    // With a filter, a name without an extension never passes. The comparison is exact and against
    // the folded name, so the filter's entries must be in folded form too.
    if (!extensions.empty() && (!ext || std::find(extensions.begin(), extensions.end(), *ext) == extensions.end())) {
        return false;
    }
    // A stem may lie anywhere in the name: "port" finds "report.pdf". text_matches is stricter and
    // wants it at the start of a word.
    return std::all_of(word_stems.begin(), word_stems.end(),
                       [&, s = stem](const std::string& w) { return s.find(w) != std::string_view::npos; });
}

bool readable_document(std::string_view ext) { return ext == "pdf" || ext == "txt" || ext == "md" || ext == "docx"; }

// The path of an entry of `folder` into `path`, spelt as fs::path's `/` spells
// it: a hit's path is a plain string, not a path split into parts.
void entry_path(const fs::path& folder, std::string_view name, std::string& path) {
    const std::string& f = folder.native();
    path.clear();
    path.reserve(f.size() + 1 + name.size());
    path += f;
    // The slash is added only where it is missing: "/" and "etc" give "/etc", not "//etc".
    if (!f.empty() && f.back() != '/') path += '/';
    path += name;
}

struct Queued {
    fs::path folder;       // as the root spells it: what the hits show
    fs::path real;         // the same folder with every link resolved: what the mount table names
    // 0 for a root. Subfolders are queued only from a folder below max_depth, so with a limit of 2
    // the folders two levels under a root are still listed, and theirs are not.
    std::uint32_t depth;
    std::uint64_t volume;  // the root's volume; 0 for a root, read when it is opened
};

// A root with its links resolved (~/Documents may point anywhere); as written
// when it cannot be resolved, and then it cannot be opened either.
fs::path real_path(const fs::path& root) {
    std::error_code ec;
    fs::path real = fs::canonical(root, ec);
    return ec ? root.lexically_normal() : real;
}

// One search, good for a single run(), which moves the outcome out. It holds references to the
// request and the reporter, so both must outlive it.
class Walk {
public:
    // The clock starts here, so resolving the roots and reading the mount table count against the
    // time limit as well.
    Walk(const WalkRequest& request, FileHitReporter& reporter)
        : r_(request), l_(request.limits), reporter_(reporter), start_(Clock::now()) {
        for (const auto& w : r_.words) stems_.emplace_back(search_stem(w));
        // Without words there is nothing to look for in a text, and text_matches would refuse each
        // one anyway.
        content_on_ = l_.read_contents && l_.content_max_files > 0 && !r_.words.empty();
    }

    WalkOutcome run() {
        name_phase();
        // A walk that ended at the file limit still has candidates worth reading; one that was
        // cancelled, ran out of time or reached its results ends here.
        if (content_on_ && (!out_.stop || out_.stop == SearchStop::FileLimit) && reporter_.reported() <= kFewNameHits) {
            content_phase();
        }
        out_.hits = reporter_.take_hits();
        out_.more = reporter_.take_paths();
        // Only the full hits are sorted. The bare paths carry no date and stay in the order they
        // were found.
        if (out_.hits.size() >= 2) sort_walk_hits(out_.hits);
        const auto log = log::get("norvik_lib::search::files");
        if (log->should_log(spdlog::level::info)) {
            const std::string stop = out_.stop ? "Some(" + std::string(search_stop_name(*out_.stop)) + ")" : "None";
            // The found figure is summed from the two lists because the reporter's own count is
            // already back at zero.
            log->info("ricerca nel PC: {} file guardati, {} letti, {} trovati in {} ms, fermata: {}", out_.looked_at,
                      out_.read, out_.hits.size() + out_.more.size(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(), stop);
        }
        // A member is not moved implicitly on return; without std::move the hit lists would be
        // copied.
        return std::move(out_);
    }

private:
    // A request without a stop flag cannot be cancelled. Relaxed order is enough, as only the
    // flag's own value is used.
    bool stopped() const { return r_.stop && r_.stop->load(std::memory_order_relaxed); }
    Clock::duration elapsed() const { return Clock::now() - start_; }
    bool out_of_time() const { return elapsed() >= l_.time_limit; }

    // The stop flag and the clock; true when the walk must end.
    bool check() {
        // Cancellation is looked at first, so a walk both cancelled and late reports Cancelled. In
        // the content phase either reason replaces an earlier FileLimit.
        if (stopped()) {
            out_.stop = SearchStop::Cancelled;
            return true;
        }
        if (out_of_time()) {
            out_.stop = SearchStop::TimeLimit;
            return true;
        }
        return false;
    }

    // Returns true when the walk must end. The hit is counted before the test, so with max_results
    // at 1 the first hit is kept and ends the walk.
    bool add_hit(FileHit hit) {
        reporter_.report(std::move(hit));
        return at_result_limit();
    }

    bool at_result_limit() {
        if (reporter_.reported() >= l_.max_results) {
            out_.stop = SearchStop::ResultLimit;
            return true;
        }
        return false;
    }

    // What a card shows of a file: its name as text, its date and size.
    static void card_data(FileHit& hit, const std::string& name, const platform::EntryDetails& d) {
        // Only the shown name is made valid text; hit.path keeps the stored bytes, which are what
        // opens the file.
        hit.name = is_ascii(name) ? name : utf8_lossy(name);
        // A negative time would turn into a huge unsigned number and sort as the newest, so such a
        // file counts as undated.
        if (d.modified && *d.modified >= 0) hit.modified = static_cast<std::uint64_t>(*d.modified);
        hit.size = d.size;
    }

    bool name_hit(std::string_view name) {
        fold_name(name, folded_);
        return folded_name_matches(folded_, stems_, r_.extensions);
    }

    // The queue makes the walk breadth first: when a limit cuts it short, the folders nearest the
    // roots have been seen and the deepest are left out.
    void name_phase() {
        const auto mounts = r_.mount_table ? r_.mount_table() : platform::mount_points();
        std::deque<Queued> queue;
        for (const auto& root : r_.roots) queue.push_back({root, real_path(root), 0, 0});
        std::uint64_t entries = 0;
        while (!queue.empty()) {
            const Queued current = std::move(queue.front());
            queue.pop_front();
            if (check()) return;
            const bool root = current.depth == 0;
            auto listing = platform::FolderListing::open(current.folder, root);
            // A folder that cannot be opened is passed over; the rest of the walk goes on.
            if (!listing) continue;
            const std::uint64_t volume = root ? listing->volume() : current.volume;
            // Catches a mount that the table, read once at the start, did not name.
            if (!root && listing->volume() != volume) continue;  // another mount
            // Looked up at most once per folder, and only when the folder holds a "data" entry.
            std::optional<bool> portable_marker;
            while (const platform::FolderEntry* entry = listing->next()) {
                if (++entries % kCheckEvery == 0 && check()) return;
                std::optional<platform::EntryDetails> details;
                auto kind = entry->kind;
                if (kind == platform::FolderEntry::Kind::Unknown) {
                    // The listing could not tell the kind, so it takes a lookup. The answer is
                    // kept in `details` and reused below instead of being asked for again.
                    details = listing->details(entry->name);
                    if (!details) continue;
                    kind = details->kind;
                }
                // Links are not followed, to files or to folders, so a link back to a parent
                // cannot make the walk go round. Only the roots have their links resolved.
                if (kind == platform::FolderEntry::Kind::Link) continue;
                if (kind == platform::FolderEntry::Kind::Folder) {
                    // The name is lower-cased first because skipped_folder_name compares exactly.
                    if (current.depth >= l_.max_depth || skipped_folder_name(to_lower_unicode(utf8_lossy(entry->name)))) continue;
                    if (entry->name == "data") {
                        if (!portable_marker) portable_marker = listing->contains("Norvik.portable");
                        if (*portable_marker) continue;
                    }
                    // Entries are never links here, so the real path grows by the name.
                    // A mount is known by that path before it is opened: a hung
                    // share is never touched, a bind mount never searched twice.
                    fs::path real = current.real / entry->name;
                    if (mounts.contains(real.native())) continue;
                    // The root's volume goes down with each folder, so every level is compared
                    // with the root and not with its parent.
                    queue.push_back({current.folder / entry->name, std::move(real), current.depth + 1, volume});
                    continue;
                }
                if (kind != platform::FolderEntry::Kind::File) continue;  // FIFOs, sockets, devices
                // Hidden files and names starting with "~$" are left out before the count, so they
                // do not use up max_files.
                if (entry->name.starts_with('.') || entry->name.starts_with("~$")) continue;
                // Tested before counting: with a limit of 100, a tree of exactly 100 files ends
                // with no stop, and the 101st file sets FileLimit without being looked at.
                if (out_.looked_at == l_.max_files) {
                    out_.stop = SearchStop::FileLimit;
                    return;
                }
                ++out_.looked_at;
                if (!r_.words.empty() && name_hit(entry->name)) {
                    // The listing told a file from a folder; only a hit that will be
                    // shown needs a lookup, for its card's date and size.
                    if (reporter_.reported() >= kMostShownHits) {
                        reporter_.report_path(current.folder.native(), entry->name);
                        if (at_result_limit()) return;
                        continue;
                    }
                    if (!details) details = listing->details(entry->name);
                    // The file may have gone or changed kind since the folder was listed.
                    if (!details || details->kind != platform::FolderEntry::Kind::File) continue;
                    FileHit hit;
                    entry_path(current.folder, entry->name, hit.path);
                    card_data(hit, entry->name, *details);
                    if (add_hit(std::move(hit))) return;
                    // A name hit never becomes a candidate as well, so the same entry is not
                    // reported twice.
                    continue;
                }
                if (!content_on_) continue;
                // Past a few name hits no text is read: a document is no longer
                // a candidate, and costs no lookup.
                if (reporter_.reported() > kFewNameHits) {
                    // run() skips the content phase above this count, and the count does not fall
                    // during the walk, so the candidates have no further use.
                    if (!candidates_.empty()) candidates_ = {};
                    continue;
                }
                const auto ext = raw_extension(entry->name);
                if (!ext || !readable_document(*ext)) continue;
                if (!r_.extensions.empty() && std::find(r_.extensions.begin(), r_.extensions.end(), *ext) == r_.extensions.end()) {
                    continue;
                }
                if (!details) details = listing->details(entry->name);
                if (!details || details->kind != platform::FolderEntry::Kind::File) continue;
                // Empty files have no text to match, and those above the size limit are not worth
                // their time.
                if (details->size < 1 || details->size > l_.content_max_bytes || details->cloud_placeholder) continue;
                FileHit candidate;
                entry_path(current.folder, entry->name, candidate.path);
                card_data(candidate, entry->name, *details);
                candidates_.push_back(std::move(candidate));
            }
        }
    }

    // Reads the candidates newest first, so that the file and time limits cost the oldest ones.
    void content_phase() {
        std::vector<FileHit>& files = candidates_;
        sort_hits_newest_first(files);
        // With 620 candidates and a limit of 500 this gives 120. The test comes first because the
        // unsigned subtraction would wrap with fewer files than the limit.
        const std::uint64_t over = files.size() > l_.content_max_files ? files.size() - l_.content_max_files : 0;
        out_.unread = static_cast<std::uint32_t>(std::min<std::uint64_t>(over, std::numeric_limits<std::uint32_t>::max()));
        const std::size_t take = std::min<std::size_t>(files.size(), l_.content_max_files);
        for (std::size_t i = 0; i < take; ++i) {
            if (check()) return;
            // Counted before the reading, so a document that gives no text is included.
            ++out_.read;
            // Each document gets only the time that remains. The clock may run out after the check
            // above; read_text_for_search then returns none at once.
            const auto left = l_.time_limit - elapsed();
            const auto text = read_text_for_search(files[i].path, r_.pdf_folder, left);
            if (!text || !text_matches(*text, stems_)) continue;
            // Makes sort_walk_hits place this hit after those found by name.
            files[i].in_text = true;
            if (add_hit(std::move(files[i]))) return;
        }
    }

    const WalkRequest& r_;
    const WalkLimits& l_;
    FileHitReporter& reporter_;
    Clock::time_point start_;
    std::vector<std::string> stems_;
    bool content_on_ = false;
    std::vector<FileHit> candidates_;
    std::string folded_;  // the name being tested, folded
    WalkOutcome out_;
};

// Dated files come before undated ones. Two undated files compare as equal, which keeps the order
// valid and lets a stable sort leave them as found.
bool newer(const FileHit& a, const FileHit& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
}

}  // namespace

std::string_view search_stop_name(SearchStop stop) {
    switch (stop) {
    case SearchStop::Cancelled: return "Cancelled";
    case SearchStop::TimeLimit: return "TimeLimit";
    case SearchStop::FileLimit: return "FileLimit";
    case SearchStop::ResultLimit: return "ResultLimit";
    case SearchStop::Unresponsive: return "Unresponsive";
    }
    // Reached only by a value outside the enum; the switch covers each named one.
    return "Cancelled";
}

// Brings the settings into the ranges the walk is run with: max_seconds 0 becomes 2, and 300
// becomes 60.
WalkLimits clamp_walk_limits(const SearchConfig& s) {
    WalkLimits l;
    l.time_limit = std::chrono::seconds(std::clamp<std::uint64_t>(s.max_seconds, 2, 60));
    l.max_results = std::clamp<std::uint32_t>(s.max_results, 1, 100);
    // From 1 MiB to 200 MiB.
    l.content_max_bytes = std::clamp<std::uint64_t>(s.content_max_bytes, 1048576, 209715200);
    l.max_depth = std::clamp<std::uint32_t>(s.max_depth, 1, 20);
    l.max_files = std::clamp<std::uint32_t>(s.max_files, 100, 200000);
    // No lower bound here: 0 is a valid choice and turns the reading of texts off.
    l.content_max_files = std::min<std::uint32_t>(s.content_max_files, 500);
    l.read_contents = s.read_contents;
    return l;
}

FileHitReporter::FileHitReporter(const WalkRequest& request, CardSink sink, std::function<Clock::time_point()> now)
    : request_(request), sink_(std::move(sink)), now_(std::move(now)),
      store_(request.found_so_far ? request.found_so_far : std::make_shared<FoundSoFar>()) {
    // The walk stops at this many hits or keeps further ones as paths, so the
    // store never moves them to grow (text hits past the shown ones still may).
    const std::uint64_t most = std::min<std::uint64_t>(request.limits.max_results, kMostShownHits);
    std::lock_guard lock(store_->mutex);
    store_->hits.reserve(static_cast<std::size_t>(most));
}

// Once the stop flag is seen up, a hit goes to a private list, without a card and without touching
// the shared store; take_hits joins the two.
void FileHitReporter::report(FileHit hit) {
    ++reported_;
    if (request_.stop && request_.stop->load()) {
        after_stop_.push_back(std::move(hit));
        return;
    }
    // Sent and waiting cards together stay within the shown number. The copy must come before the
    // move into the store below.
    if (cards_.size() + uncarded_.size() < kMostShownHits) uncarded_.push_back(hit);
    {
        // The lock covers only the insertion and is released before emit() calls out to the sink.
        std::lock_guard lock(store_->mutex);
        store_->hits.push_back(std::move(hit));
    }
    const auto now = now_();
    // The first hit is sent at once. With hits at 0, 100 and 350 ms, cards go out at 0 and at 350,
    // the second time with both later hits.
    if (!last_emission_ || now - *last_emission_ >= kEmissionGap) {
        emit();
        last_emission_ = now;
    }
}

// A hit past the shown ones: it counts towards the result limit but gets no card, date or size.
void FileHitReporter::report_path(std::string_view folder, std::string_view name) {
    ++reported_;
    if (request_.stop && request_.stop->load()) {
        paths_after_stop_.push_back(folder, name);
        return;
    }
    std::lock_guard lock(store_->mutex);
    store_->more.push_back(folder, name);
}

void FileHitReporter::emit() {
    // Hits kept after a stop never reach here: the stop flag is never lowered.
    for (const FileHit& hit : uncarded_) {
        // Each hit is registered once, since uncarded_ is emptied after the loop. Without a
        // registering callback its id is 0.
        const std::int64_t id = sink_.register_file_card ? sink_.register_file_card(hit.path) : 0;
        cards_.push_back(file_hit_detail(hit, id));
    }
    uncarded_.clear();
    // The whole list so far is sent each time, not just the new cards.
    if (sink_.emit_searching) sink_.emit_searching(request_.turn, cards_);
}

// Empties the reporter, its count included. Hits that came after the stop follow those in the
// store.
std::vector<FileHit> FileHitReporter::take_hits() {
    std::vector<FileHit> hits;
    {
        std::lock_guard lock(store_->mutex);
        // Swapped out under the lock: whoever shares the store finds either the full list or an
        // empty one, never a part.
        hits = std::exchange(store_->hits, {});
    }
    hits.insert(hits.end(), std::make_move_iterator(after_stop_.begin()), std::make_move_iterator(after_stop_.end()));
    after_stop_.clear();
    uncarded_.clear();
    cards_.clear();
    reported_ = 0;
    return hits;
}

PathList FileHitReporter::take_paths() {
    PathList paths;
    {
        std::lock_guard lock(store_->mutex);
        paths = std::exchange(store_->more, {});
    }
    paths.append(std::move(paths_after_stop_));
    return paths;
}

WalkOutcome walk_pc_folders(const WalkRequest& request, FileHitReporter& reporter) { return Walk(request, reporter).run(); }

std::optional<std::string> read_text_for_search(const fs::path& path, const fs::path& pdf_folder,
                                                std::chrono::steady_clock::duration budget) {
    // No extraction is started without time left for it.
    if (budget <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    auto text = extract::extract_text(path, kContentChars, kContentPages, pdf_folder, budget);
    // A failed extraction and an empty text are the same to the caller: nothing to search.
    if (!text || text->text.empty()) return std::nullopt;
    return std::move(text->text);
}

void sort_hits_newest_first(std::vector<FileHit>& hits) { std::stable_sort(hits.begin(), hits.end(), newer); }

// Hits by name come first, then those by text, each group newest first.
void sort_walk_hits(std::vector<FileHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const FileHit& a, const FileHit& b) {
        if (a.in_text != b.in_text) return !a.in_text;
        return newer(a, b);
    });
}

bool name_matches(std::string_view name, const std::vector<std::string>& word_stems, const std::vector<std::string>& extensions) {
    if (word_stems.empty()) return false;
    std::string folded;
    fold_name(name, folded);
    return folded_name_matches(folded, word_stems, extensions);
}

// True when every stem begins some word of the text, in any order; a word is a run of letters and
// digits. For "Le fatture, 2024" with the stems "fattur" and "2024", the comma closes "fatture",
// which meets the first, and the end of the text closes "2024", which meets the second.
bool text_matches(std::string_view text, const std::vector<std::string>& word_stems) {
    if (word_stems.empty()) return false;
    const std::string folded = fold_for_search(text);
    std::vector<bool> found(word_stems.size(), false);
    std::size_t missing = word_stems.size();
    bool any_word = false;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    const auto take = [&](std::string_view word) {
        any_word = true;
        for (std::size_t k = 0; k < word_stems.size(); ++k) {
            // One word may meet several stems. The found flag keeps a repeated word from lowering
            // `missing` twice, which would end the search too early.
            if (!found[k] && word.starts_with(word_stems[k])) found[k] = true, --missing;
        }
    };
    while (i < folded.size() && (missing > 0 || !any_word)) {
        // next_char moves `i` past the character, so its start is kept here: it is where a word
        // begins or, at a separator, where the word ends.
        const std::size_t at = i;
        const bool alnum = is_unicode_alnum(next_char(folded, i));
        if (alnum && !in_word) start = at, in_word = true;
        if (!alnum && in_word) take(std::string_view(folded).substr(start, at - start)), in_word = false;
    }
    // A word that runs to the end of the text has no separator after it to close it in the loop.
    if (in_word && (missing > 0 || !any_word)) take(std::string_view(folded).substr(start));
    return any_word && missing == 0;
}

// Expects a lower-case name, as the comparisons are exact. An empty name is skipped too.
bool skipped_folder_name(std::string_view name) {
    if (name.empty() || name.starts_with('$') || name.starts_with('.')) return true;
    for (const std::string_view skipped : {"appdata", "library", "windows", "recovery", "msocache", "__pycache__",
                                           "programdata", "node_modules", "site-packages", "program files",
                                           "program files (x86)", "system volume information"}) {
        if (name == skipped) return true;
    }
    // These are matched as endings, so "photos.app" is passed over whole, with everything inside
    // it.
    for (const std::string_view suffix : {".app", ".photoslibrary", ".bundle", ".framework", ".plugin", ".kext",
                                          ".musiclibrary", ".tvlibrary"}) {
        if (name.ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace norvik::search
