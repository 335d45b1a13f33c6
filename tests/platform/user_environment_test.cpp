// Programs the run launches see the user's own environment, not the values
// the program set for itself.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "platform/user_environment.h"
#include "settings/scoped_env.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Matching on the name with its "=" keeps a longer variable that starts the same way out of the
// result. All matches come back, so a comparison with the expected list catches a duplicate entry
// as well as a missing one.
std::vector<std::string> entries_of(const std::vector<std::string>& env, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : env) {
        if (e.starts_with(name + "=")) out.push_back(e);
    }
    return out;
}

TEST(UserEnvironment, ChangedVariablesGoBackToTheUsersValues) {
    // These values stand for the user's own, so they have to be in place before the first
    // set_own_variable call, which is when the user's value is still there to be remembered.
    test::ScopedEnv was_set("NORVIK_TEST_WAS_SET", "user value");
    test::ScopedEnv was_unset("NORVIK_TEST_WAS_UNSET", std::nullopt);
    test::ScopedEnv untouched("NORVIK_TEST_UNTOUCHED", "same");
    set_own_variable("NORVIK_TEST_WAS_SET", "own 1");
    set_own_variable("NORVIK_TEST_WAS_SET", "own 2");  // the user's value is the one before the first change
    set_own_variable("NORVIK_TEST_WAS_UNSET", "own");
    // The process itself goes on seeing its own values; only the list from user_environment() goes
    // back to the user's.
    EXPECT_STREQ(std::getenv("NORVIK_TEST_WAS_SET"), "own 2");
    EXPECT_STREQ(std::getenv("NORVIK_TEST_WAS_UNSET"), "own");

    const auto env = user_environment();
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    };
    // A variable the user had must appear exactly once with the old value. One that was unset must
    // have no entry at all, since an entry with an empty value would still count as set for a
    // launched program.
    const Case cases[] = {
        {"NORVIK_TEST_WAS_SET", {"NORVIK_TEST_WAS_SET=user value"}},
        {"NORVIK_TEST_WAS_UNSET", {}},
        {"NORVIK_TEST_UNTOUCHED", {"NORVIK_TEST_UNTOUCHED=same"}},
    };
    for (const auto& c : cases) EXPECT_EQ(entries_of(env, c.name), c.entries) << c.name;
}

// The default application of a file or address starts in the user's
// environment: a portable run's folders must not become its folders.
TEST(UserEnvironment, TheDefaultApplicationStartsWithTheUsersValues) {
    test::TempDir t;
    const fs::path apps = t / "share/applications";
    const fs::path seen = t / "seen-environment";
    // The probe writes its environment to a ".part" file and then renames it within the same
    // folder. The wait below tests only that the file exists, so writing straight to the final
    // name could let the test read half a listing.
    test::write_file(t / "probe.sh", "#!/bin/sh\nenv > '" + seen.string() + ".part' && mv '" + seen.string() +
                                         ".part' '" + seen.string() + "'\n");
    // The desktop entry runs the script directly, so it needs the execute permission.
    fs::permissions(t / "probe.sh", fs::perms::owner_all);
    test::write_file(apps / "norvik-env-probe.desktop",
                     "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + (t / "probe.sh").string() +
                         " %u\nMimeType=x-scheme-handler/norvik-env-probe;\n");
    // Makes the probe the default for a scheme that exists only in this test, so no installed
    // application can answer instead.
    test::write_file(apps / "mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/norvik-env-probe=norvik-env-probe.desktop\n");
    test::ScopedEnv data_dirs("XDG_DATA_DIRS", (t / "share").string());
    // With no desktop named, a defaults list specific to one desktop is not looked up ahead of the
    // one above.
    test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    test::ScopedEnv config("XDG_CONFIG_HOME", (t / "user-config").string());
    test::ScopedEnv backend("GDK_BACKEND", std::nullopt);
    // From here the process has its own values over the user's: one replaces a set variable, the
    // other sets one the user did not have.
    set_own_variable("XDG_CONFIG_HOME", (t / "portable-data").string());
    set_own_variable("GDK_BACKEND", "x11");

    const auto opened = shell_open("norvik-env-probe://x");
    ASSERT_TRUE(opened) << opened.error();
    // The application runs on its own after shell_open returns, so its output has to be waited
    // for.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(seen); }, 30s));
    const std::string text = test::read_file(seen);
    // The line break at the end makes this match the whole value, not just the beginning of a
    // longer path.
    EXPECT_NE(text.find("XDG_CONFIG_HOME=" + (t / "user-config").string() + "\n"), std::string::npos) << text;
    // Searches the whole listing, so the portable folder may not slip in through another variable
    // either.
    EXPECT_EQ(text.find("portable-data"), std::string::npos) << text;
    EXPECT_EQ(text.find("GDK_BACKEND="), std::string::npos) << text;
}

}  // namespace
}  // namespace norvik::platform
