// `cmake --install` into a prefix that already holds other programs' files,
// done twice as an update would, then the installed uninstaller: the prefix
// is left exactly as it was, but for a file the user added meanwhile, which
// stays with the folders that hold it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry under `root`, relative to it; folders end in '/'.
std::set<std::string> tree_of(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory() && !e.is_symlink()) rel += '/';
        entries.insert(rel);
    }
    return entries;
}

int run(const std::vector<std::string>& argv, std::string* err = nullptr) {
    test::ChildProcess child(argv);
    const auto code = child.wait(600s);
    if (err) *err = child.stderr_text();
    return code.value_or(-1);
}

void install_into(const fs::path& prefix) {
    std::string err;
    ASSERT_EQ(run({test::required_env("NORVIK_CMAKE"), "--install", test::required_env("NORVIK_BINARY_DIR"), "--prefix",
                   prefix.string()},
                  &err),
              0)
        << err;
}

TEST(Uninstall, RemovesExactlyWhatTheInstallPutThereFoldersIncluded) {
    test::TempDir t{"norvik-uninstall"};
    // A space in the prefix, and shared folders that were there before.
    const fs::path prefix = fs::weakly_canonical(t.path()) / "usr local";
    test::write_file(prefix / "share/applications/other.desktop", "[Desktop Entry]\n");
    test::write_file(prefix / "share/icons/hicolor/48x48/apps/other.png", "png");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib/other");
    const auto before = tree_of(prefix);

    install_into(prefix);
    install_into(prefix);
    const fs::path uninstaller = prefix / "lib/norvik/norvik-uninstall";
    ASSERT_TRUE(fs::is_regular_file(uninstaller));
    ASSERT_TRUE(fs::is_symlink(prefix / "bin/norvik"));
    EXPECT_GT(tree_of(prefix).size(), before.size() + 30);

    std::string err;
    EXPECT_EQ(run({uninstaller.string()}, &err), 0) << err;
    EXPECT_EQ(tree_of(prefix), before);

    // A file the user put in a folder of the install: it stays, and so do
    // the folders holding it; the uninstaller says so and reports failure.
    install_into(prefix);
    test::write_file(prefix / "share/norvik/skin/mine.svg", "<svg/>");
    EXPECT_NE(run({uninstaller.string()}, &err), 0);
    EXPECT_NE(err.find("left in place"), std::string::npos) << err;
    auto expected = before;
    for (const char* kept : {"share/norvik/", "share/norvik/skin/", "share/norvik/skin/mine.svg"}) expected.insert(kept);
    EXPECT_EQ(tree_of(prefix), expected);
}

}  // namespace
}  // namespace norvik
