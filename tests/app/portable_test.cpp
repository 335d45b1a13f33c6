#include <algorithm>

#include <gtest/gtest.h>

#include "app/portable.h"
#include "platform/shell.h"
#include "platform/user_environment.h"
#include "settings/scoped_env.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;

TEST(PortableBaseDir, MarkerFileBesideExecutableOrBundle) {
    test::TempDir t;
    // Plain layout: marker beside the executable.
    test::write_file(t / "plain/norvik", "");
    test::write_file(t / "plain/Norvik.portable", "");
    // Marker is a folder: not portable.
    test::write_file(t / "dirmarker/norvik", "");
    fs::create_directories(t / "dirmarker/Norvik.portable");
    // Bundle: marker beside Norvik.app.
    test::write_file(t / "bundle/Norvik.app/Contents/MacOS/norvik", "");
    test::write_file(t / "bundle/Norvik.portable", "");
    // Same layout with a lower-case folder: the executable's own folder is the candidate.
    test::write_file(t / "lower/Norvik.app/Contents/macos/norvik", "");
    test::write_file(t / "lower/Norvik.portable", "");
    test::write_file(t / "lower2/Norvik.app/Contents/macos/norvik", "");
    test::write_file(t / "lower2/Norvik.app/Contents/macos/Norvik.portable", "");
    // No marker at all.
    test::write_file(t / "none/norvik", "");

    struct Case { fs::path exe; std::optional<fs::path> base; };
    const Case cases[] = {
        {t / "plain/norvik", t / "plain"},
        {t / "dirmarker/norvik", std::nullopt},
        {t / "bundle/Norvik.app/Contents/MacOS/norvik", t / "bundle"},
        {t / "lower/Norvik.app/Contents/macos/norvik", std::nullopt},
        {t / "lower2/Norvik.app/Contents/macos/norvik", t / "lower2/Norvik.app/Contents/macos"},
        {t / "none/norvik", std::nullopt},
        {"norvik", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(portable_base_dir(c.exe), c.base) << c.exe;
}

TEST(ProbeWritable, CreatesFolderAndLeavesNothing) {
    test::TempDir t;
    const auto data = t / "a/b/data";
    ASSERT_TRUE(probe_writable(data));
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_empty(data));
    // A stale probe file from an interrupted test is replaced and removed.
    test::write_file(data / kWriteTestFile, "stale");
    ASSERT_TRUE(probe_writable(data));
    EXPECT_FALSE(fs::exists(data / kWriteTestFile));
}

TEST(ProbeWritable, ReportsAFolderThatCannotBeMade) {
    test::TempDir t;
    test::write_file(t / "file", "x");  // a file where a folder should be: fails even for root
    const auto r = probe_writable(t / "file/data");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

TEST(LockDataFolder, SecondLockIsBusyAndContentIsKept) {
    test::TempDir t;
    test::write_file(t / kLockFile, "contenuto di prima");
    auto first = lock_data_folder(t.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, platform::LockOutcome::locked);
    // flock conflicts between separate opens, also within one process.
    auto second = lock_data_folder(t.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, platform::LockOutcome::busy);
    EXPECT_EQ(test::read_file(t / kLockFile), "contenuto di prima");
}

TEST(LockDataFolder, MissingFolderIsAnError) {
    test::TempDir t;
    auto r = lock_data_folder(t / "missing");
    EXPECT_FALSE(r);
}

// A portable run points the XDG folders into its data folder, but the user's
// own folders (with their localized names) are read first, and programs the
// run launches get the user's values back.
TEST(PortableEnvironment, TheUsersFoldersAreReadBeforeTheRedirection) {
    test::TempDir t;
    const fs::path home = t / "home";
    test::write_file(home / ".config/user-dirs.dirs",
                     "XDG_DESKTOP_DIR=\"$HOME/Scrivania\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n");
    test::ScopedEnv home_env("HOME", home.string());
    test::ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").string());
    test::ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    const fs::path data = t / "usb/data";

    enter_portable_environment(data);

    struct Folder { platform::KnownFolder which; fs::path path; };
    const Folder folders[] = {{platform::KnownFolder::desktop, home / "Scrivania"},
                              {platform::KnownFolder::documents, home / "Documenti"},
                              {platform::KnownFolder::downloads, home / "Scaricati"}};
    for (const auto& f : folders) EXPECT_EQ(platform::known_folder_path(f.which), f.path);

    struct Variable { const char* name; std::string own; std::optional<std::string> users; };
    const Variable variables[] = {
        {"XDG_CONFIG_HOME", data.string(), (home / ".config").string()},
        {"XDG_DATA_HOME", data.string(), std::nullopt},
        {"XDG_CACHE_HOME", (data / "cache").string(), std::nullopt},
        {"XDG_STATE_HOME", (data / "logs").string(), std::nullopt},
    };
    const auto users = platform::user_values();
    for (const auto& v : variables) {
        EXPECT_STREQ(std::getenv(v.name), v.own.c_str()) << v.name;
        const auto it = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.first == v.name; });
        ASSERT_NE(it, users.end()) << v.name;
        EXPECT_EQ(it->second, v.users) << v.name;
    }
}

}  // namespace
}  // namespace norvik::app
