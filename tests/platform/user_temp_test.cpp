/*
 * Checks that user_temp_dir() gives a folder only its owner can enter, placed under
 * XDG_RUNTIME_DIR or else TMPDIR, with each test pointing the variables it relies on at a fresh
 * folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/user_temp.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// lstat reads the entry itself, so a link would not pass with the mode of its target. The mask
// drops the file type and keeps the nine permission bits.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(UserTempDir, PrivateFolderUnderRuntimeDir) {
    test::TempDir t;
    ::setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
    const auto dir = user_temp_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->parent_path(), t.path());
    EXPECT_EQ(mode_of(*dir), 0700u);
    // A folder left open to others is closed again.
    ::chmod(dir->c_str(), 0777);
    ASSERT_TRUE(user_temp_dir());
    EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST(UserTempDir, RefusesAPlantedLink) {
    test::TempDir t;
    fs::create_directories(t / "elsewhere");
    // The link has the very name the function would use, such as norvik-1000 for user 1000; under
    // another name it would not be in the way.
    fs::create_directory_symlink(t / "elsewhere", t / ("norvik-" + std::to_string(::getuid())));
    ::setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
    EXPECT_FALSE(user_temp_dir());
}

TEST(UserTempDir, FallsBackToTmpdirWhenRuntimeDirIsUnsetOrMissing) {
    test::TempDir t;
    ::setenv("TMPDIR", t.path().c_str(), 1);
    // A null pointer stands for "unset". The cast gives both items one type, which the braced list
    // needs.
    for (const char* runtime_dir : {static_cast<const char*>(nullptr), "/nonexistent/run/user/1000"}) {
        runtime_dir ? ::setenv("XDG_RUNTIME_DIR", runtime_dir, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        const auto dir = user_temp_dir();
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(dir->parent_path(), t.path());
    }
}

}  // namespace
}  // namespace norvik::platform
