// Search roots on real folders under $HOME.
#include <gtest/gtest.h>

#include "platform/system_info.h"
#include "search/files/search_roots.h"
#include "support/temp_dir.h"

namespace norvik::search {
namespace {

namespace fs = std::filesystem;

// Builds a small real folder tree for each test and calls pc_search_roots on it. The disk and
// known_ are read when roots() is called, so a test must make its changes to them first. The
// current machine is fixed as host\me, and gtest makes a new fixture per test, so changes to
// known_ don't carry over.
class SearchRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"home/Desktop", "home/Documents/Work", "home/Downloads", "extra/A", "extra/B"}) {
            fs::create_directories(dir_ / name);
        }
        // The home folder comes last and is not a root by default: with no extras only the first
        // three are expected back.
        known_ = {dir_ / "home/Desktop", dir_ / "home/Documents", dir_ / "home/Downloads", dir_ / "home"};
    }
    SearchRoots roots(std::vector<fs::path> extra, std::optional<fs::path> portable = std::nullopt,
                      std::optional<std::string> machine = std::nullopt, std::optional<fs::path> demo = std::nullopt) {
        SearchConfig s;
        s.roots = std::move(extra);
        s.roots_machine = std::move(machine);
        return pc_search_roots(s, portable, "host\\me", known_, demo);
    }
    fs::path p(const char* name) const { return dir_ / name; }

    test::TempDir dir_;
    KnownFolders known_;
};

TEST_F(SearchRootsTest, KnownFoldersInOrderWhenNoExtras) {
    const auto r = roots({});
    EXPECT_EQ(r.roots, (std::vector<fs::path>{p("home/Desktop"), p("home/Documents"), p("home/Downloads")}));
    EXPECT_TRUE(r.unusable.empty());
    EXPECT_FALSE(r.other_computer);
}

TEST_F(SearchRootsTest, MissingKnownFoldersAndTheHomeItselfAreLeftOut) {
    fs::remove(p("home/Downloads"));
    // Each known folder drops out for its own reason: Downloads is gone from disk, the Desktop is
    // the home itself, and Documents is unset.
    known_.desktop = p("home");  // xdg-user-dirs points the Desktop at the home folder
    known_.documents = std::nullopt;
    EXPECT_TRUE(roots({}).roots.empty());
}

TEST_F(SearchRootsTest, AnOuterFolderReplacesTheOnesInsideIt) {
    // The home is accepted when it is asked for as an extra, and it then swallows the three known
    // folders inside it.
    EXPECT_EQ(roots({p("home")}).roots, (std::vector<fs::path>{p("home")}));
    EXPECT_EQ(roots({p("home/Documents/Work")}).roots,
              (std::vector<fs::path>{p("home/Desktop"), p("home/Documents"), p("home/Downloads")}));
    fs::create_directory(p("extra2"));
    // Three known folders plus two extras make 5. A comparison of plain string prefixes would lose
    // extra2.
    EXPECT_EQ(roots({p("extra"), p("extra2")}).roots.size(), 5u);  // extra2 is not inside extra
}

TEST_F(SearchRootsTest, DuplicatesAndLinksAreListedOnce) {
    fs::create_directory_symlink(p("extra/A"), p("link-to-a"));
    // Three spellings of one folder, the last through a link, add a single root under the first
    // spelling: 3 + 1 = 4.
    const auto r = roots({p("extra/A"), p("extra/A/"), p("link-to-a")});
    EXPECT_EQ(std::count(r.roots.begin(), r.roots.end(), p("extra/A")), 1);
    EXPECT_EQ(r.roots.size(), 4u);
}

TEST_F(SearchRootsTest, UnusableAndForeignEntries) {
    // Only the missing absolute folder is reported, by its last name. Shares, the relative path,
    // the drive path and the one with dots are dropped without a report. Had extra/../home been
    // resolved to the home, it would have replaced the known folders and left 2 roots instead of
    // 4.
    const auto r = roots({p("gone/Archivio"), fs::path("//server/share/x"), fs::path("\\\\server\\share"),
                          p("extra/../home"), fs::path("relative/dir"), fs::path("C:\\Users\\me"), p("extra/B")});
    EXPECT_EQ(r.unusable, (std::vector<std::string>{"Archivio"}));
    EXPECT_EQ(r.roots.back(), p("extra/B"));
    EXPECT_EQ(r.roots.size(), 4u);
    // The trailing slash must not leave the reported name empty.
    EXPECT_EQ(roots({fs::path("/no-such-drive-root-here/")}).unusable, (std::vector<std::string>{"no-such-drive-root-here"}));
}

TEST_F(SearchRootsTest, APlainFileIsNoFolder) {
    test::write_file(p("extra/file.txt"), "x");
    EXPECT_EQ(roots({p("extra/file.txt")}).unusable, (std::vector<std::string>{"file.txt"}));
}

TEST_F(SearchRootsTest, OnlyTheFirstTenExtrasAreLookedAt) {
    std::vector<fs::path> extras;
    for (int i = 0; i < 12; ++i) {
        fs::create_directories(p("many") / std::to_string(i));
        extras.push_back(p("many") / std::to_string(i));
    }
    // The eleventh entry is missing on disk, so it would turn up in unusable if it were looked at.
    extras[10] = p("gone/eleven");
    EXPECT_EQ(roots(extras).roots.size(), 3u + 10u);
    EXPECT_TRUE(roots(extras).unusable.empty());
}

TEST_F(SearchRootsTest, PortableRunsAndTheMachineTheFoldersWereChosenOn) {
    const fs::path portable = p("extra");
    // The folders were chosen on another machine, so the absolute home is ignored, while the
    // relative A is resolved against the portable folder and becomes extra/A.
    const auto other = roots({p("home"), fs::path("A")}, portable, std::string("other\\pc"));
    EXPECT_TRUE(other.other_computer);
    EXPECT_EQ(other.roots.back(), p("extra/A"));
    EXPECT_EQ(std::count(other.roots.begin(), other.roots.end(), p("home")), 0);

    // In a portable run, no recorded machine counts as another computer. Without a portable folder
    // the same missing value does not, as the first test shows.
    const auto absent = roots({p("home")}, portable, std::nullopt);
    EXPECT_TRUE(absent.other_computer);

    const auto same = roots({p("home")}, portable, std::string("host\\me"));
    EXPECT_FALSE(same.other_computer);
    EXPECT_EQ(same.roots, (std::vector<fs::path>{p("home")}));
}

TEST_F(SearchRootsTest, DemoModeSearchesTheDemoDocumentsOnly) {
    fs::create_directories(p("demo/Documenti"));
    // The demo folder replaces both known folders and extras, so the missing one is not reported
    // either.
    const auto r = roots({p("home"), p("gone")}, std::nullopt, std::nullopt, p("demo/Documenti"));
    EXPECT_EQ(r.roots, (std::vector<fs::path>{p("demo/Documenti")}));
    EXPECT_TRUE(r.unusable.empty());
}

TEST(PathTests, DoubleSlashForeignAndWithin) {
    EXPECT_TRUE(double_slash("//server/x"));
    EXPECT_TRUE(double_slash("\\\\server"));
    EXPECT_FALSE(double_slash("/home"));
    EXPECT_TRUE(foreign_path("E:\\"));
    EXPECT_TRUE(foreign_path("c:"));
    EXPECT_FALSE(foreign_path("/e:"));
    // A folder counts as within itself, a trailing slash makes no difference, and names are
    // compared whole, so b2 is not inside b.
    EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_within("/a/b", "/a/b/"));
    EXPECT_FALSE(path_within("/a/b2", "/a/b"));
}

TEST(NetworkFileSystems, TypesOfShares) {
    // The fuse prefix alone decides nothing: fuse.sshfs is a network type, fuse.gvfsd-fuse is not.
    for (const char* yes : {"nfs", "nfs4", "cifs", "smb3", "9p", "ceph", "fuse.sshfs"}) {
        EXPECT_TRUE(platform::is_network_file_system(yes)) << yes;
    }
    for (const char* no : {"ext4", "vfat", "tmpfs", "fuse.gvfsd-fuse", "overlay", "btrfs"}) {
        EXPECT_FALSE(platform::is_network_file_system(no)) << no;
    }
    // This holds only where the machine running the tests has its root on a local disk.
    EXPECT_FALSE(platform::on_network_mount("/"));
    EXPECT_FALSE(platform::on_network_mount("relative"));
    EXPECT_TRUE(platform::mount_points().contains("/"));
}

}  // namespace
}  // namespace norvik::search
