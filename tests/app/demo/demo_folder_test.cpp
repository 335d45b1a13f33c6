/*
 * Checks how the demo's folder is chosen, claimed and emptied, on real files in a temporary
 * folder. One group of tests follows a folder that may be used: it carries a marker file or is
 * empty, gets locked, and its data subfolder is cleared for the new run. The other group covers
 * refusals, where the returned text must name the folder and what was on disk must stay as it was.
 * Several tests put links in the way, because emptying a folder through a link would delete files
 * outside the demo.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/demo/demo_folder.h"
#include "core/language.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;

class DemoFolder : public ::testing::Test {
protected:
    // Refusal texts follow the process-wide UI language, and one test switches it to English, so
    // each test starts by setting Italian again.
    void SetUp() override { set_ui_language(Language::it); }
    test::TempDir dir{"norvik-demo"};
};

TEST_F(DemoFolder, FreshFolderIsMarkedLockedAndGetsAnEmptyDataFolder) {
    const fs::path demo = dir / "nuova" / "demo";
    const auto data = prepare_demo_folder(demo);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, demo / "data");
    EXPECT_TRUE(fs::is_directory(*data));
    EXPECT_TRUE(fs::is_empty(*data));
    EXPECT_EQ(test::read_file(demo / "Norvik.demo"), "Norvik demo\n");
    EXPECT_TRUE(fs::exists(demo / "norvik.lock"));
    // A second start on the same folder meets the lock and touches nothing.
    test::write_file(*data / "config.json", "{}");
    // The test keeps only the returned path, so the lock must outlive the call that took it. Both
    // calls come from one process, where fcntl record locks alone would not conflict. That
    // config.json survives shows the lock is tried before data is emptied.
    const auto second = prepare_demo_folder(demo);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "La modalità demo è già aperta.");
    EXPECT_TRUE(fs::exists(*data / "config.json"));
}

TEST_F(DemoFolder, EmptyingDataRemovesLinksNeverTheirTargets) {
    // The marker makes the folder ours; a lock from an earlier run is gone.
    const fs::path demo = dir / "demo";
    test::write_file(demo / "Norvik.demo", "Norvik demo\n");
    test::write_file(demo / "appunti.txt", "resta");
    const fs::path outside = dir / "fuori";
    test::write_file(outside / "importante.txt", "non toccare");
    test::write_file(demo / "data" / "sub" / "vecchio.db", "x");
    // One link sits directly in data and leads to a folder, the other lies a level deeper and
    // leads to a file, so the removal must not follow links at either depth. Only data is cleared:
    // appunti.txt beside it stays.
    fs::create_directory_symlink(outside, demo / "data" / "link-cartella");
    fs::create_symlink(outside / "importante.txt", demo / "data" / "sub" / "link-file");
    const auto data = prepare_demo_folder(demo);
    ASSERT_TRUE(data) << data.error();
    EXPECT_TRUE(fs::is_empty(*data));
    EXPECT_EQ(test::read_file(outside / "importante.txt"), "non toccare");
    EXPECT_EQ(test::read_file(demo / "appunti.txt"), "resta");
}

TEST_F(DemoFolder, DataThatIsALinkIsRemovedAsALink) {
    const fs::path demo = dir / "demo";
    // The marker's text differs from the one a fresh folder gets, and the folder is still
    // accepted: its presence counts, not its content.
    test::write_file(demo / "Norvik.demo", "x");
    const fs::path outside = dir / "fuori";
    test::write_file(outside / "a.txt", "a");
    fs::create_directory_symlink(outside, demo / "data");
    const auto data = prepare_demo_folder(demo);
    ASSERT_TRUE(data) << data.error();
    // A real folder must replace the link; otherwise the demo would write its data into the link's
    // target.
    EXPECT_FALSE(fs::is_symlink(*data));
    EXPECT_EQ(test::read_file(outside / "a.txt"), "a");
}

TEST_F(DemoFolder, RefusesForeignFoldersAndLeavesThemAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> fill;
    };
    // None of these proves that the folder belongs to the demo: not a data subfolder, and not a
    // directory that merely bears the marker's name.
    const Case cases[] = {
        {"a file", [](const fs::path& f) { test::write_file(f / "foto.jpg", "x"); }},
        {"a folder named like the marker", [](const fs::path& f) { fs::create_directories(f / "Norvik.demo"); }},
        {"only a data folder", [](const fs::path& f) { test::write_file(f / "data" / "x", "x"); }},
    };
    for (const auto& c : cases) {
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        c.fill(folder);
        // The braces make a default iterator, which marks the end, so the distance counts the
        // entries at every depth. An equal count afterwards means that nothing was added or
        // removed.
        const auto before = std::distance(fs::recursive_directory_iterator(folder), {});
        const auto got = prepare_demo_folder(folder);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), "La cartella " + folder.string() +
                                   " esiste già e non è della modalità demo: non la tocco.") << c.name;
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder), {}), before) << c.name;
        EXPECT_FALSE(fs::exists(folder / "norvik.lock")) << c.name;
    }
}

TEST_F(DemoFolder, AnEmptyExistingFolderIsAdoptedAndTheMarkerMayBeALink) {
    const fs::path empty = dir / "vuota";
    fs::create_directories(empty);
    ASSERT_TRUE(prepare_demo_folder(empty));
    EXPECT_TRUE(fs::is_regular_file(empty / "Norvik.demo"));

    const fs::path linked = dir / "collegata";
    test::write_file(dir / "marcatore", "Norvik demo\n");
    test::write_file(linked / "altro.txt", "x");
    fs::create_symlink(dir / "marcatore", linked / "Norvik.demo");
    // This succeeds after the first folder was taken in the same process, so a lock holds for its
    // own folder only.
    ASSERT_TRUE(prepare_demo_folder(linked));
    EXPECT_TRUE(fs::exists(linked / "altro.txt"));
}

TEST_F(DemoFolder, RefusalTextsFollowTheUiLanguage) {
    set_ui_language(Language::en);
    EXPECT_EQ(demo_refusal("/x/demo", "boom"), "Demo mode can't use /x/demo: boom");
    // A file where the folder should be cannot be created.
    test::write_file(dir / "file", "x");
    const auto got = prepare_demo_folder(dir / "file" / "demo");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Demo mode can't use " + (dir / "file" / "demo").string() + ": "))
        << got.error();
    // The folder itself a link: refused, the link's target untouched.
    fs::create_directories(dir / "target");
    // The target is empty and would be adopted if the link were followed; it must receive neither
    // marker nor lock.
    fs::create_directory_symlink(dir / "target", dir / "linked-demo");
    const auto linked = prepare_demo_folder(dir / "linked-demo");
    ASSERT_FALSE(linked);
    EXPECT_TRUE(linked.error().starts_with("Demo mode can't use ")) << linked.error();
    EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(DemoFolder, PortableRunsUseDemoInsideTheDataFolderOthersAPrivateFolder) {
    EXPECT_EQ(demo_folder(fs::path("/stick/Norvik/data")), fs::path("/stick/Norvik/data/demo"));
    const auto installed = demo_folder(std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->filename(), "Norvik-demo");
    struct stat st{};
    // What is checked is the parent of the demo folder: it must exist once the call returns,
    // belong to this user and be closed to everyone else. The mask drops the file type bits from
    // the mode.
    ASSERT_EQ(::stat(installed->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(DemoFolder, DataThatCannotBeEmptiedIsARefusal) {
    // Root ignores permissions; an immutable file resists even root.
    const fs::path demo = dir / "demo";
    test::write_file(demo / "Norvik.demo", "x");
    const fs::path stuck = demo / "data" / "bloccato.txt";
    test::write_file(stuck, "x");
    bool made_stuck = false;
    // Deleting a file needs write permission on its folder, so mode 0500 on data is enough for an
    // ordinary user. The immutable flag depends on the file system and on chattr being present,
    // hence the skip when it cannot be set.
    if (::getuid() != 0) {
        made_stuck = ::chmod((demo / "data").c_str(), 0500) == 0;
    } else {
        made_stuck = std::system(("chattr +i '" + stuck.string() + "' 2>/dev/null").c_str()) == 0;
    }
    if (!made_stuck) GTEST_SKIP() << "nessun modo di rendere il file non rimovibile qui";
    const auto got = prepare_demo_folder(demo);
    // Undone before the assertions, because a failed ASSERT leaves the test at once and the
    // temporary folder could then not be deleted.
    if (::getuid() != 0) ::chmod((demo / "data").c_str(), 0700);
    else std::system(("chattr -i '" + stuck.string() + "'").c_str());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("La modalità demo non può usare " + demo.string() + ": ")) << got.error();
}

}  // namespace
}  // namespace norvik::app
