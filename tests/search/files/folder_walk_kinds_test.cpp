// The walk tells files, folders, links and FIFOs apart by what the listing
// says, and asks the system only when the listing cannot tell (some file
// systems list every entry as of unknown type): both ways find the same hits.
// The listings are made to hide their types by putting this program's own
// readdir in front of the C library's.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "search/files/folder_walk.h"
#include "support/temp_dir.h"

namespace {

// Set only while a test walks; every other listing in this program is untouched.
std::atomic<bool> hide_entry_kinds{false};

}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    static const auto real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
    struct dirent* entry = real(dir);
    if (entry && hide_entry_kinds.load()) entry->d_type = DT_UNKNOWN;
    return entry;
}

namespace norvik::search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct KindsHidden {
    explicit KindsHidden(bool hide) { hide_entry_kinds.store(hide); }
    ~KindsHidden() { hide_entry_kinds.store(false); }
};

TEST(WalkKinds, TheSameHitsWhetherOrNotTheListingTellsKinds) {
    test::TempDir dir("norvik-walk-kinds");
    const auto file = [&](const std::string& name, std::int64_t mtime) {
        test::write_file(dir / name, "x");
        struct utimbuf times {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
        ASSERT_EQ(::utime((dir / name).c_str(), &times), 0);
    };
    file("fattura.pdf", 3000);
    file("a/fattura-1.pdf", 2000);
    file("a/b/fattura-2.txt", 1000);
    file("a/altro.pdf", 1000);
    file(".nascosta/fattura-3.pdf", 1000);
    file("node_modules/fattura-4.pdf", 1000);
    fs::create_directories(dir / "a/fattura-cartella");                  // a folder is never a hit
    fs::create_directory_symlink(dir / "a", dir / "collegata");          // never followed
    fs::create_symlink(dir / "a/fattura-1.pdf", dir / "fattura-link.pdf");  // never a hit
    ASSERT_EQ(::mkfifo((dir / "fattura-fifo.pdf").c_str(), 0600), 0);   // never opened

    for (const bool hidden : {false, true}) {
        WalkRequest r;
        r.roots = {dir.path()};
        r.words = {"fattura"};
        r.limits.time_limit = 60s;
        r.limits.read_contents = false;
        r.stop = std::make_shared<std::atomic<bool>>(false);
        r.found_so_far = std::make_shared<FoundSoFar>();
        FileHitReporter reporter(r, {});
        WalkOutcome out;
        {
            KindsHidden kinds(hidden);
            out = walk_pc_folders(r, reporter);
        }
        std::vector<std::pair<std::string, std::optional<std::uint64_t>>> found;
        for (const auto& hit : out.hits) found.emplace_back(hit.path, hit.modified);
        EXPECT_EQ(found, (decltype(found){{(dir / "fattura.pdf").string(), 3000},
                                          {(dir / "a/fattura-1.pdf").string(), 2000},
                                          {(dir / "a/b/fattura-2.txt").string(), 1000}}))
            << (hidden ? "kinds hidden" : "kinds listed");
        EXPECT_EQ(out.looked_at, 4u) << (hidden ? "kinds hidden" : "kinds listed");
        EXPECT_EQ(out.stop, std::nullopt);
    }
}

}  // namespace
}  // namespace norvik::search
