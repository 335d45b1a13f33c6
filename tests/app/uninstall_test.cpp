// `cmake --install` into a prefix that already holds other programs' files,
// done twice as an update would, then the installed uninstaller: the prefix
// is left exactly as it was, but for a file the user added meanwhile, which
// stays with the folders that hold it. The uninstaller works on its own
// install only, never through a link, and an install that stops half-way
// leaves one that removes what it put.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/run_support.h"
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

int install(const fs::path& prefix, std::string* err) {
    return run({test::required_env("NORVIK_CMAKE"), "--install", test::required_env("NORVIK_BINARY_DIR"), "--prefix",
                prefix.string()},
               err);
}

void install_into(const fs::path& prefix) {
    std::string err;
    ASSERT_EQ(install(prefix, &err), 0) << err;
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

// A user's files of the same names as the install's, under `root`.
void write_look_alikes(const fs::path& root, const std::set<std::string>& installed) {
    for (const auto& entry : installed) {
        if (entry.ends_with('/')) fs::create_directories(root / entry);
        else test::write_file(root / entry, "mine");
    }
}

// Whatever the uninstaller is run as or through, it removes nothing but its
// own install's files: never those of the same names where a link on the way
// leads, nor another prefix's when it is copied there, started through a link
// elsewhere or fed to a shell from another folder. Quotes and `$( )` in the
// prefix stay mere characters.
TEST(Uninstall, WorksOnlyOnItsOwnInstallAndThroughNoLink) {
    test::TempDir t{"norvik-uninstall"};
    const fs::path prefix = fs::weakly_canonical(t.path()) / "usr local/it's $(touch pwned) \"q\"";
    fs::create_directories(prefix / "share");
    const auto before = tree_of(prefix);
    install_into(prefix);
    const auto installed = tree_of(prefix);
    const fs::path uninstaller = prefix / "lib/norvik/norvik-uninstall";
    // Another tree with files of the same names: someone else's.
    const fs::path other = t / "other";
    write_look_alikes(other, installed);
    const auto others = tree_of(other);
    const fs::path stash = t / "stash";

    struct Case {
        const char* name;
        std::function<std::vector<std::string>()> arrange;  // the command that runs it
        std::function<void()> undo;
    };
    // A folder of the install moved into the other tree, in place of its
    // look-alike, and a link to it left at its place.
    const auto behind_link = [&](const char* name, const std::string& folder) {
        return Case{name,
                    [&, folder] {
                        fs::rename(other / folder, stash);
                        fs::rename(prefix / folder, other / folder);
                        fs::create_directory_symlink(other / folder, prefix / folder);
                        return std::vector<std::string>{uninstaller.string()};
                    },
                    [&, folder] {
                        fs::remove(prefix / folder);
                        fs::rename(other / folder, prefix / folder);
                        fs::rename(stash, other / folder);
                    }};
    };
    const Case cases[] = {
        behind_link("the skin's folder a link to the user's", "share/norvik/skin"),
        behind_link("share/norvik a link to the user's", "share/norvik"),
        behind_link("lib/norvik a link into another tree", "lib/norvik"),
        {"a copy in another prefix",
         [&] {
             fs::copy_file(uninstaller, other / "lib/norvik/copy");
             return std::vector<std::string>{(other / "lib/norvik/copy").string()};
         },
         [&] { fs::remove(other / "lib/norvik/copy"); }},
        {"fed to a shell from another prefix's folder",
         [&] {
             return std::vector<std::string>{"/bin/sh", "-c", "cd \"$1\" && exec sh < \"$2\"", "sh",
                                             (other / "lib/norvik").string(), uninstaller.string()};
         },
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto argv = c.arrange();
        std::string err;
        EXPECT_NE(run(argv, &err), 0);
        EXPECT_NE(err.find("nothing removed"), std::string::npos) << err;
        c.undo();
        EXPECT_EQ(tree_of(other), others);
        EXPECT_EQ(tree_of(prefix), installed);
    }

    // Through a link elsewhere it is still itself: its own install goes, and
    // nothing of the tree the link lies in.
    fs::create_symlink(uninstaller, other / "bin/norvik-uninstall");
    std::string err;
    EXPECT_EQ(run({(other / "bin/norvik-uninstall").string()}, &err), 0) << err;
    fs::remove(other / "bin/norvik-uninstall");
    EXPECT_EQ(tree_of(other), others);
    EXPECT_EQ(tree_of(prefix), before);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// Every file of the build folder that `cmake --install` reads: what the
// FILES of its rules name there.
std::vector<std::string> install_sources_in(const fs::path& build) {
    const std::string rules = test::read_file(build / "cmake_install.cmake");
    std::vector<std::string> sources;
    for (std::size_t at = rules.find(" FILES \""); at != std::string::npos; at = rules.find(" FILES \"", at + 1)) {
        for (std::size_t open = at + 7; open < rules.size() && rules[open] == '"';) {
            const std::size_t close = rules.find('"', open + 1);
            const std::string source = rules.substr(open + 1, close - open - 1);
            if (source.starts_with(build.string() + "/")) sources.push_back(source);
            open = close + 2;
        }
    }
    return sources;
}

// The install right after `scripts/run`, which builds the program's target
// only: that build makes every file of the build folder the install reads
// (the launcher's icons, the manual page), so the install does not stop on
// a missing one.
TEST(Install, BuildingTheProgramMakesAllTheInstallReads) {
    if (test::required_env("NORVIK_CMAKE_GENERATOR") != "Ninja") GTEST_SKIP() << "the build's commands are read from Ninja";
    const fs::path build = test::required_env("NORVIK_BINARY_DIR");
    // Every command of the program's build, whether it has to run now or not.
    const std::string commands = test::command_output(test::required_env("NORVIK_NINJA") + " -C '" + build.string() +
                                                      "' -t commands norvik");
    const auto sources = install_sources_in(build);
    ASSERT_GT(sources.size(), 10u);
    for (std::string source : sources) {
        if (source.ends_with('/')) source.pop_back();
        const std::string relative = fs::relative(source, build).string();
        EXPECT_TRUE(commands.find(source) != std::string::npos || commands.find(" " + relative) != std::string::npos)
            << source << " is not made by building the program";
    }
}

// An install that stops half-way (here a file where a folder of it goes)
// leaves an uninstaller that removes what it had put.
TEST(Uninstall, AnInstallThatStopsHalfWayCanBeRemoved) {
    test::TempDir t{"norvik-uninstall"};
    const fs::path prefix = fs::weakly_canonical(t.path()) / "usr local";
    test::write_file(prefix / "share/doc/norvik", "in the way");
    const auto before = tree_of(prefix);
    std::string err;
    ASSERT_NE(install(prefix, &err), 0) << "the install went through";
    EXPECT_TRUE(fs::is_regular_file(prefix / "lib/norvik/norvik")) << "it stopped before anything was put";
    const fs::path uninstaller = prefix / "lib/norvik/norvik-uninstall";
    ASSERT_TRUE(fs::is_regular_file(uninstaller)) << err;
    EXPECT_EQ(run({uninstaller.string()}, &err), 0) << err;
    EXPECT_EQ(tree_of(prefix), before);
}

}  // namespace
}  // namespace norvik
