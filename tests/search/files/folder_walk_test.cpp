// The walk on real trees under $HOME: skipped folders, links, FIFOs, limits,
// the content phase on small documents, and what the chat is shown meanwhile.
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>

#include <thread>

#include <gtest/gtest.h>

#include "extract/doc_fixtures.h"
#include "search/files/folder_walk.h"
#include "search/search_words.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"

namespace norvik::search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The time is set after the write, which would otherwise leave the current time. Tests give
// explicit times because hits are sorted, and documents chosen for reading, by age.
void touch(const fs::path& path, std::int64_t mtime, const std::string& content = "x") {
    test::write_file(path, content);
    struct utimbuf times {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Keeps the order of the hits, so a comparison with a list also checks the sorting.
std::vector<std::string> names(const std::vector<FileHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.name);
    return out;
}

// Gives each test a fresh folder, a request rooted in it and a sink that records what the chat
// would receive. The walk reports its hits to a FileHitReporter, which calls the sink: registered_
// collects the paths that got a card number, emissions_ the number of cards in each sending. Both
// go on growing over several walks in one test, unless the test clears them.
class WalkTest : public ::testing::Test {
protected:
    WalkRequest request(std::vector<std::string> words, std::vector<std::string> extensions = {}) {
        WalkRequest r;
        r.roots = {dir_.path()};
        r.words = std::move(words);
        r.extensions = std::move(extensions);
        // Generous, so that a slow machine does not end a walk early and change its result. The
        // limits not set here keep their defaults, and tests change the ones they are about.
        r.limits.time_limit = 60s;
        r.stop = std::make_shared<std::atomic<bool>>(false);
        r.found_so_far = std::make_shared<FoundSoFar>();
        // An arbitrary number the sink expects back with every sending.
        r.turn = 7;
        r.pdf_folder = test::pdf_helper_folder();
        return r;
    }
    WalkOutcome walk(const WalkRequest& r) {
        FileHitReporter reporter(r, sink());
        return walk_pc_folders(r, reporter);
    }
    // The first callback numbers cards from 1, since the size is taken after the path is added;
    // the second records only how many cards were sent. Both hold a pointer to the fixture, so the
    // sink must not outlive the test.
    CardSink sink() {
        return {[this](const fs::path& p) {
                    registered_.push_back(p);
                    return static_cast<std::int64_t>(registered_.size());
                },
                [this](std::uint64_t turn, const std::vector<Hit>& cards) {
                    EXPECT_EQ(turn, 7u);
                    emissions_.push_back(cards.size());
                }};
    }
    fs::path p(const std::string& name) const { return dir_ / name; }

    test::TempDir dir_{"norvik-walk"};
    std::vector<fs::path> registered_;
    std::vector<std::size_t> emissions_;
};

TEST_F(WalkTest, SkippedFoldersAreNeverListed) {
    // The mixed case is deliberate: names like Node_Modules have to be recognised however they are
    // written.
    for (const char* folder : {"Node_Modules", "AppData", "My.App", ".git", "$Recycle.Bin", "x.photoslibrary", "__pycache__"}) {
        touch(p(std::string(folder) + "/fattura.pdf"), 1000);
    }
    touch(p("kext/fattura.pdf"), 1000);
    // The marker file makes the "data" folder next to it the program's own, which is left out.
    // "Data" with a capital and a "data" folder without the marker beside it are ordinary folders
    // and are searched.
    touch(p("Portable/Norvik.portable"), 1000);
    touch(p("Portable/data/fattura.pdf"), 1000);
    touch(p("Portable/Data/fattura-2.pdf"), 1000);
    touch(p("Elsewhere/data/fattura-3.pdf"), 1000);
    const auto out = walk(request({"fattura"}));
    auto found = names(out.hits);
    // All files have the same time, so their order depends on the listing. The single fattura.pdf
    // left is the one in kext, a name that is skipped only as an ending.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"fattura-2.pdf", "fattura-3.pdf", "fattura.pdf"}));
    EXPECT_EQ(out.stop, std::nullopt);
}

TEST_F(WalkTest, DepthLimitCountsFromTheRoots) {
    touch(p("doc-a.txt"), 1000);
    touch(p("one/doc-b.txt"), 1000);
    touch(p("one/two/doc-c.txt"), 1000);
    auto r = request({"doc"});
    // The root is depth 0, so one/ is still listed and one/two is not: doc-a.txt and doc-b.txt are
    // counted, doc-c.txt is never seen.
    r.limits.max_depth = 1;
    r.limits.read_contents = false;
    const auto out = walk(r);
    EXPECT_EQ(out.looked_at, 2u);
    EXPECT_EQ(out.hits.size(), 2u);
}

TEST_F(WalkTest, NameMatchingAndTheExtensionFilter) {
    touch(p("Fattura_GAS_marzo.pdf"), 3000);
    touch(p("fattura luce.pdf"), 2000);
    touch(p("Citt\u00E0.txt"), 1000);
    touch(p("fattura.PDF"), 500);
    touch(p("fattura.docx"), 400);
    touch(p("~$offerta.docx"), 100);
    touch(p(".bashrc"), 100);
    // Every word has to be in the name, in any case, so "fattura luce.pdf" is no hit.
    EXPECT_EQ(names(walk(request(query_date_filter("fattura gas").words)).hits), (std::vector<std::string>{"Fattura_GAS_marzo.pdf"}));
    // Accents are ignored: the plain "citta" finds the name written with an accent.
    EXPECT_EQ(names(walk(request({"citta"})).hits), (std::vector<std::string>{"Citt\u00E0.txt"}));
    // The extension is compared without regard to case, which lets fattura.PDF in and keeps
    // fattura.docx out.
    EXPECT_EQ(names(walk(request({"fattura"}, {"pdf"})).hits),
              (std::vector<std::string>{"Fattura_GAS_marzo.pdf", "fattura luce.pdf", "fattura.PDF"}));
    const auto offerta = walk(request({"offerta"}));
    EXPECT_TRUE(offerta.hits.empty());
    EXPECT_EQ(offerta.looked_at, 5u);  // ~$ and dot files are not even counted
}

TEST_F(WalkTest, LinksAndFifosAreNotFollowed) {
    touch(p("real/fattura.pdf"), 1000);
    fs::create_directory_symlink(p("real"), p("linked"));
    // Leads back to the root, so a walk that followed folder links would go round in circles.
    fs::create_directory_symlink(p("."), p("real/loop"));
    fs::create_symlink(p("real/fattura.pdf"), p("fattura-link.pdf"));
    ASSERT_EQ(::mkfifo(p("fattura-fifo.pdf").c_str(), 0600), 0);
    auto r = request({"fattura"});
    const auto out = walk(r);
    EXPECT_EQ(out.hits.size(), 1u);
    EXPECT_EQ(out.hits[0].path, p("real/fattura.pdf"));
    // Links and FIFOs are not even counted.
    EXPECT_EQ(out.looked_at, 1u);
    // A FIFO is never opened: not as a name hit, not as a document to read
    // (the one read is the real fattura.pdf).
    ASSERT_EQ(::mkfifo(p("bolletta.txt").c_str(), 0600), 0);
    // No name contains this word, so the walk goes on to read contents. Opening a FIFO without a
    // writer blocks, so a walk that tried to read bolletta.txt would hang here.
    const auto text = walk(request({"nessuna"}));
    EXPECT_EQ(text.read, 1u);
    EXPECT_EQ(text.looked_at, 1u);
}

// /proc is a mount of its own below /: a walk from / never enters it.
TEST_F(WalkTest, OtherMountsAreNotEntered) {
    ASSERT_TRUE(fs::exists("/proc/cpuinfo"));
    auto r = request({"cpuinfo"});
    r.roots = {"/"};
    // Just deep enough: if /proc were entered, its cpuinfo would be within the limit and turn up
    // as a hit.
    r.limits.max_depth = 1;
    r.limits.read_contents = false;
    // High enough that the file limit does not end the walk before /proc has had its turn.
    r.limits.max_files = 200000;
    const auto out = walk(r);
    // Looks at the paths instead of expecting no hits, since another folder directly below / may
    // hold a matching name.
    for (const auto& hit : out.hits) EXPECT_FALSE(hit.path.starts_with("/proc/")) << hit.path;
}

// The root reached through a link (~/Documents pointing elsewhere): the mount
// table names the real folders, and a mount there is known without opening it.
TEST_F(WalkTest, MountsUnderALinkedRootAreKnownWithoutOpeningThem) {
    touch(p("real/fattura.pdf"), 1000);
    touch(p("real/bind/fattura-bis.pdf"), 1000);   // a folder bind-mounted here
    touch(p("real/share/fattura-rete.pdf"), 1000);  // a network share that may hang
    fs::create_directory_symlink(p("real"), p("Documenti"));
    // Non-blocking, so that the read at the end fails at once when nothing was opened instead of
    // waiting for an event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const char* mount : {"real/bind", "real/share"}) {
        // The watches are set after the files are made and before the first walk, so only the
        // walks can cause an event. Listing a folder opens it, and that is enough for one.
        ASSERT_GE(::inotify_add_watch(watch, p(mount).c_str(), IN_OPEN), 0);
    }
    // The table has to hold resolved paths, as the system's own does, while the roots below go
    // through the link.
    const fs::path real = fs::canonical(p("real"));
    // Three spellings of one folder: the plain link, a slash at the end, and a detour through
    // "..". Comparing path texts as given would miss the mounts in each of them.
    for (const auto& root : std::vector<fs::path>{p("Documenti"), p("Documenti/"), p("./Documenti/../Documenti")}) {
        auto r = request({"fattura"});
        r.roots = {root};
        r.mount_table = [&] { return std::unordered_set<std::string>{(real / "bind").native(), (real / "share").native()}; };
        const auto out = walk(r);
        EXPECT_EQ(names(out.hits), std::vector<std::string>{"fattura.pdf"}) << root;
    }
    char events[4096];
    // Less than zero means the queue is empty: no watched folder was opened in any of the three
    // walks.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a mount was opened";
    ::close(watch);
}

// A folder bind-mounted into itself, for real, in a mount namespace of the
// test's own: every file is found once.
TEST_F(WalkTest, AFolderBindMountedIntoItselfIsSearchedOnce) {
    touch(p("real/fattura.pdf"), 1000);
    fs::create_directories(p("real/specchio"));
    fs::create_directory_symlink(p("real"), p("Documenti"));
    // The mount is made in a child process, so it neither shows in this process nor needs undoing.
    // The child can report only through its exit code.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // _exit leaves without running destructors or exit handlers; otherwise the child could
        // remove the temporary folder its parent still uses.
        if (!test::enter_own_mount_namespace()) ::_exit(100);
        // Makes fattura.pdf reachable a second time as specchio/fattura.pdf, so a walk that
        // entered the mount would count 2 hits.
        if (::mount(p("real").c_str(), p("real/specchio").c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(102);
        auto r = request({"fattura"});
        r.roots = {p("Documenti")};
        const auto out = walk(r);
        ::_exit(static_cast<int>(std::min<std::size_t>(out.hits.size(), 50)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes from 100 up are failed preparations, not results; the hit count is cut to 50 and
    // cannot reach them. A system that does not allow such a mount skips the test.
    if (WEXITSTATUS(status) >= 100) GTEST_SKIP() << "no mount namespace here (" << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "hits of one file";
}

TEST_F(WalkTest, ARootThatIsALinkIsWalkedAndAMissingRootIsPassedOver) {
    touch(p("real/fattura.pdf"), 1000);
    fs::create_directory_symlink(p("real"), p("root-link"));
    auto r = request({"fattura"});
    r.roots = {p("missing"), p("root-link")};
    const auto out = walk(r);
    ASSERT_EQ(out.hits.size(), 1u);
    // The hit keeps the root as it was given, through the link, and is not rewritten to the real
    // folder.
    EXPECT_EQ(out.hits[0].path, p("root-link/fattura.pdf"));
}

TEST_F(WalkTest, AFolderThatVanishesDuringTheWalkIsPassedOver) {
    touch(p("a/fattura-1.pdf"), 2000);
    touch(p("b/c/fattura-2.pdf"), 1000);
    touch(p("b/fattura-3.pdf"), 1000);
    auto r = request({"fattura"});
    bool removed = false;
    // The first hit (in a/, breadth first before b/c/) takes b/c/ away while it is still queued.
    CardSink remover{[&](const fs::path&) {
                         // Runs once, from inside the walk, when the first hit gets its card. At
                         // that point b/c/ can be known to the walk but has not been listed.
                         if (!removed) fs::remove_all(p("b/c")), removed = true;
                         return std::int64_t{1};
                     },
                     {}};
    FileHitReporter reporter(r, remover);
    const auto out = walk_pc_folders(r, reporter);
    EXPECT_TRUE(removed);
    EXPECT_EQ(out.stop, std::nullopt);
    auto found = names(out.hits);
    std::sort(found.begin(), found.end());
    // The two files outside b/c/ are still found, so the lost folder costs only its own contents
    // and does not stop the walk.
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(std::count(found.begin(), found.end(), "fattura-2.pdf"), 0);
}

TEST_F(WalkTest, FileLimitStillReadsContentsTimeLimitDoesNot) {
    // The word is in the contents alone, never in the names, so any hit has to come from the
    // content phase.
    for (int i = 0; i < 120; ++i) touch(p("f" + std::to_string(i) + ".txt"), 1000 + i, "la bolletta del gas");
    auto r = request({"bolletta"});
    r.limits.max_files = 100;
    r.limits.content_max_files = 5;
    const auto limited = walk(r);
    EXPECT_EQ(limited.stop, SearchStop::FileLimit);
    EXPECT_EQ(limited.looked_at, 100u);
    EXPECT_EQ(limited.read, 5u);
    // Of the 100 files looked at, 5 are read and 95 are left over. The 20 files past the file
    // limit do not appear in the count.
    EXPECT_EQ(limited.unread, 95u);
    EXPECT_EQ(limited.hits.size(), 5u);
    EXPECT_TRUE(limited.hits[0].in_text);

    auto timed = request({"bolletta"});
    // The time is up at the first check, so the content phase has none left, unlike after the file
    // limit.
    timed.limits.time_limit = 0ms;
    const auto out = walk(timed);
    EXPECT_EQ(out.stop, SearchStop::TimeLimit);
    EXPECT_EQ(out.read, 0u);
}

// An empty word list must not count as "every word found", which would make each file a hit.
TEST_F(WalkTest, WithoutWordsNothingMatchesButFilesAreCounted) {
    touch(p("a.txt"), 1000, "testo qualunque");
    touch(p("b.pdf"), 1000);
    const auto out = walk(request({}));
    EXPECT_TRUE(out.hits.empty());
    EXPECT_EQ(out.looked_at, 2u);
}

TEST_F(WalkTest, FiveNameHitsTurnTheContentPhaseOffFourDoNot) {
    for (int i = 0; i < 4; ++i) touch(p("gas" + std::to_string(i) + ".md"), 2000 + i);
    touch(p("note.txt"), 1000, "la fattura del gas");
    const auto four = walk(request({"gas"}));
    EXPECT_EQ(four.hits.size(), 5u);
    // Only note.txt is read: the four files already found by name are not opened again.
    EXPECT_EQ(four.read, 1u);
    EXPECT_TRUE(four.hits.back().in_text);
    // The fifth name hit turns reading off, so the five hits are now all names and note.txt is
    // gone from the result.
    touch(p("gas4.md"), 2004);
    const auto five = walk(request({"gas"}));
    EXPECT_EQ(five.read, 0u);
    EXPECT_EQ(five.hits.size(), 5u);
}

TEST_F(WalkTest, NewestCandidatesAreReadAndTheRestCounted) {
    for (int i = 0; i < 50; ++i) touch(p("doc" + std::to_string(i) + ".txt"), 1000 + i, "testo " + std::to_string(i));
    // The newest file, but empty: it takes no place among the files to read and is not counted as
    // unread, or the 50 documents would give 11 left over instead of 10.
    touch(p("empty.txt"), 5000, "");
    auto r = request({"testo"});
    r.limits.content_max_files = 40;
    // Raised above 40 so that the result limit does not cut the hits before the reading limit
    // does.
    r.limits.max_results = 100;
    const auto out = walk(r);
    EXPECT_EQ(out.unread, 10u);
    EXPECT_EQ(out.read, 40u);
    ASSERT_EQ(out.hits.size(), 40u);
    // The 40 newest of doc0 to doc49 are doc49 down to doc10.
    EXPECT_EQ(out.hits.front().name, "doc49.txt");
    EXPECT_EQ(out.hits.back().name, "doc10.txt");
}

TEST_F(WalkTest, DocumentsTooLargeOrNotLocalAreNotRead) {
    // The word stands after 2 MiB of filler, and the limit below is 1 MiB. The file is passed over
    // whole, not read up to the limit.
    touch(p("big.txt"), 1000, std::string(2 * 1024 * 1024, 'a') + " segreto");
    auto r = request({"segreto"});
    r.limits.content_max_bytes = 1024 * 1024;
    EXPECT_EQ(walk(r).read, 0u);
}

TEST_F(WalkTest, PdfAndWordDocumentsAreReadForTheirText) {
    test::make_text_pdf(p("scansione.pdf"), {{"Bolletta del gas naturale", "Scadenza 10 marzo"}});
    test::make_docx(p("lettera.docx"), test::docx_body({"Contratto di locazione"}));
    // Has the start of a PDF but no valid content. It still counts as read, which makes 3, and
    // only yields no text to match.
    test::write_file(p("rotto.pdf"), "%PDF-1.7 non un vero pdf");
    // The query goes through query_date_filter, so that the plural "bollette" can find "Bolletta"
    // in the document.
    const auto gas = walk(request(query_date_filter("bollette gas").words));
    EXPECT_EQ(names(gas.hits), (std::vector<std::string>{"scansione.pdf"}));
    EXPECT_EQ(gas.read, 3u);
    EXPECT_EQ(names(walk(request({"locazione"})).hits), (std::vector<std::string>{"lettera.docx"}));
}

TEST_F(WalkTest, HitsComeBackNamesFirstNewestFirst) {
    touch(p("gas-old.txt"), 100);
    touch(p("gas-new.txt"), 900);
    // The newest of the three, yet it comes last, because the word is only in its text.
    touch(p("inside.txt"), 5000, "bolletta del gas");
    const auto out = walk(request({"gas"}));
    EXPECT_EQ(names(out.hits), (std::vector<std::string>{"gas-new.txt", "gas-old.txt", "inside.txt"}));
}

// Name hits come before text hits whatever their dates: "a" has no date and still precedes "b",
// which is dated but found by its text. Within the name hits 9 comes before 5, and "c" stays ahead
// of "d", as in the input.
TEST(SortWalkHits, UndatedHitsGoLastAndTiesKeepTheirOrder) {
    std::vector<FileHit> hits = {{"/a", "a", std::nullopt, 0, false}, {"/b", "b", 5, 0, true},
                                 {"/c", "c", 5, 0, false},          {"/d", "d", 5, 0, false},
                                 {"/e", "e", 9, 0, false}};
    sort_walk_hits(hits);
    EXPECT_EQ(names(hits), (std::vector<std::string>{"e", "c", "d", "a", "b"}));
}

TEST_F(WalkTest, ReporterKeepsHitsAndThrottlesEmissions) {
    auto r = request({"x"});
    // The reporter takes its time from this variable, so the test moves the clock by hand and
    // needs no real waiting.
    FileHitReporter::Clock::time_point now{};
    FileHitReporter reporter(r, sink(), [&] { return now; });
    reporter.report({"/f/2026/a.pdf", "a.pdf", 0, 1, false});
    now += 100ms;
    reporter.report({"/f/b.pdf", "b.pdf", 0, 1, false});
    // b waits for the next sending: no card, no card number yet.
    EXPECT_EQ(registered_, (std::vector<fs::path>{"/f/2026/a.pdf"}));
    now += 250ms;
    reporter.report({"/f/c.pdf", "c.pdf", 0, 1, true});
    // The first hit is sent at once, the second 100 ms later is held back, and the third at 350 ms
    // sets off a sending. That one carries all 3 cards so far, not just the new ones.
    EXPECT_EQ(emissions_, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(r.found_so_far->hits.size(), 3u);
    EXPECT_EQ(registered_.size(), 3u);
    // After the stop a hit gets no card and is not added to what the chat shares through
    // found_so_far.
    r.stop->store(true);
    reporter.report({"/f/d.pdf", "d.pdf", 0, 1, false});
    EXPECT_EQ(r.found_so_far->hits.size(), 3u);
    EXPECT_EQ(registered_.size(), 3u);
    // Every hit, the one after the stop too, is kept for the walk's outcome.
    EXPECT_EQ(names(reporter.take_hits()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
    // Taking the hits empties the reporter.
    EXPECT_EQ(reporter.reported(), 0u);
}

TEST_F(WalkTest, TheStopFlagEndsTheWalkAtItsNextTest) {
    for (int i = 0; i < 20; ++i) touch(p("d" + std::to_string(i) + "/fattura.pdf"), 1000);
    auto r = request({"fattura"});
    // Set before the walk begins, so it has to end before reporting any of the 20 files that
    // match.
    r.stop->store(true);
    const auto out = walk(r);
    EXPECT_EQ(out.stop, SearchStop::Cancelled);
    EXPECT_TRUE(out.hits.empty());
    EXPECT_TRUE(emissions_.empty());
}

TEST_F(WalkTest, ResultLimit) {
    // All have the same age, so which three are kept depends on the listing, and only their number
    // is checked.
    for (int i = 0; i < 10; ++i) touch(p("fattura" + std::to_string(i) + ".pdf"), 1000);
    auto r = request({"fattura"});
    r.limits.max_results = 3;
    const auto out = walk(r);
    EXPECT_EQ(out.stop, SearchStop::ResultLimit);
    EXPECT_EQ(out.hits.size(), 3u);
}

// Past the cards the chat can show (a request no setting makes), name hits
// are kept as their paths alone; the chat is never sent more cards.
TEST_F(WalkTest, OnlyTheHitsThatCanBeShownAreKeptForCards) {
    // Five more than can be shown, so the surplus has a known size.
    const std::size_t files = kMostShownHits + 5;
    std::vector<std::string> every;
    for (std::size_t i = 0; i < files; ++i) {
        touch(p("fattura" + std::to_string(i) + ".pdf"), 1000 + static_cast<std::int64_t>(i));
        every.push_back(p("fattura" + std::to_string(i) + ".pdf").string());
    }
    std::sort(every.begin(), every.end());
    // Two walks over the same files. With the limit at kMostShownHits the walk stops there and
    // nothing is left over; with 1000 it runs to the end without a stop and the 5 surplus paths
    // land in out.more.
    for (const std::uint64_t max_results : {kMostShownHits, std::uint64_t{1000}}) {
        // The fixture's records would otherwise still hold those of the first walk.
        emissions_.clear();
        registered_.clear();
        auto r = request({"fattura"});
        r.limits.max_results = max_results;
        r.limits.read_contents = false;
        const auto out = walk(r);
        ASSERT_EQ(out.hits.size(), kMostShownHits) << max_results;
        EXPECT_EQ(out.more.size(), max_results > kMostShownHits ? 5u : 0u);
        EXPECT_EQ(out.stop, max_results > kMostShownHits ? std::nullopt : std::optional(SearchStop::ResultLimit));
        EXPECT_TRUE(std::all_of(out.hits.begin(), out.hits.end(), [](const FileHit& h) {
            return h.modified && fs::path(h.path).filename() == h.name;
        }));
        EXPECT_TRUE(std::is_sorted(out.hits.begin(), out.hits.end(), [](const FileHit& a, const FileHit& b) { return *a.modified > *b.modified; }));
        if (max_results > kMostShownHits) {
            std::vector<std::string> found = out.more.paths();
            for (const auto& hit : out.hits) found.push_back(hit.path);
            std::sort(found.begin(), found.end());
            // Hits and surplus together have to be every file exactly once: the sorted lists would
            // differ if a path were lost or kept in both.
            EXPECT_EQ(found, every);
        }
        EXPECT_LE(registered_.size(), kMostShownHits) << max_results;
        for (const std::size_t sent : emissions_) EXPECT_LE(sent, kMostShownHits) << max_results;
    }
}

TEST(WalkRules, FolderNamesAndMatching) {
    for (const char* skipped : {"appdata", "library", "program files (x86)", "system volume information", "x.kext", ""}) {
        EXPECT_TRUE(skipped_folder_name(skipped)) << skipped;
    }
    // "kext" and "app" are skipped only as the ending of a longer name, as with "x.kext" above.
    for (const char* kept : {"kext", "documents", "app", "libraries"}) EXPECT_FALSE(skipped_folder_name(kept)) << kept;
    EXPECT_TRUE(name_matches("Fattura_GAS_marzo.pdf", {"fattur", "gas"}, {}));
    // One word of two is not enough, for names here and for texts below.
    EXPECT_FALSE(name_matches("fattura luce.pdf", {"fattur", "gas"}, {}));
    EXPECT_FALSE(name_matches("gas.pdf", {"pdf"}, {}));  // the extension is not part of the stem
    // A name that starts with its only dot has no extension, so all of it counts as the stem.
    EXPECT_TRUE(name_matches(".gas", {"gas"}, {}));
    // The word matches, but a file without an extension cannot pass an extension filter.
    EXPECT_FALSE(name_matches("gas", {"gas"}, {"pdf"}));
    EXPECT_FALSE(name_matches("gas.pdf", {}, {}));
    EXPECT_TRUE(text_matches("Le BOLLETTE del gas", {"bollett", "gas"}));
    EXPECT_FALSE(text_matches("la bolletta", {"bollett", "gas"}));
    EXPECT_FALSE(text_matches("", {"gas"}));
    EXPECT_FALSE(text_matches("gas", {}));
}

// Values outside their range are moved to its nearest end rather than refused: 0 seconds become 2
// and 1000 become 60, 5 bytes become 1 MiB, 5 files become 100, and 900 files to read become 500.
TEST(ClampWalkLimits, SettingsIntoTheirRanges) {
    SearchConfig s;
    s.max_seconds = 0;
    s.max_results = 0;
    s.content_max_bytes = 5;
    s.max_depth = 0;
    s.max_files = 5;
    s.content_max_files = 900;
    const auto low = clamp_walk_limits(s);
    EXPECT_EQ(low.time_limit, 2s);
    EXPECT_EQ(low.max_results, 1u);
    EXPECT_EQ(low.content_max_bytes, 1048576u);
    EXPECT_EQ(low.max_depth, 1u);
    EXPECT_EQ(low.max_files, 100u);
    EXPECT_EQ(low.content_max_files, 500u);
    s.max_seconds = 1000;
    EXPECT_EQ(clamp_walk_limits(s).time_limit, 60s);
}

}  // namespace
}  // namespace norvik::search
