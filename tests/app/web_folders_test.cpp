// Where the web engine of a run keeps its data and cache.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/web_folders.h"
#include "settings/scoped_env.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;

// Runs one table of cases through web_folders_of_run, then checks the mode of the private folder
// that the last two cases fall back to.
TEST(WebFolders, EachRunKeepsItsWebDataInItsOwnPlace) {
    test::TempDir t;
    const std::string uid = std::to_string(::getuid());
    const fs::path private_base = t / "run" / ("norvik-" + uid) / "com.quarnet.norvik";
    // Only the runtime folder is made here; the `norvik-<uid>` folder inside it is left for the
    // call under test to create, so its mode can be checked at the end.
    fs::create_directories(t / "run");
    struct Case {
        const char* name;
        bool portable;
        bool demo;
        std::optional<std::string> cache_home;
        std::optional<std::string> home;
        fs::path base;  // the folder holding `webview` and `cache`
    };
    // The portable and demo rows set both variables as well, so they also prove that neither
    // variable wins over those modes. With both set and no mode, the cache variable wins:
    // `webview` lands in `cache/com.quarnet.norvik/webview`, not under `home/.cache`.
    const Case cases[] = {
        {"portable", true, false, (t / "cache").string(), (t / "home").string(), t / "usb/data"},
        {"demo", false, true, (t / "cache").string(), (t / "home").string(), t / "demo"},
        {"installed", false, false, (t / "cache").string(), (t / "home").string(), t / "cache/com.quarnet.norvik"},
        {"installed, cache from HOME", false, false, std::nullopt, (t / "home").string(),
         t / "home/.cache/com.quarnet.norvik"},
        // Neither: the user's private temporary folder, never a folder shared with other users.
        {"installed, no HOME", false, false, std::nullopt, std::nullopt, private_base},
        {"installed, relative folders", false, false, "cache", "home", private_base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", (t / "run").string());
        test::ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
        test::ScopedEnv home("HOME", c.home);
        StartupContext ctx;
        std::optional<shell::AppFolders> override;
        if (c.portable) {
            const fs::path data = t / "usb/data";
            override = shell::AppFolders{data, data, data / "webview", data / "cache", data / "logs"};
        }
        if (c.demo) ctx.demo_data_dir = t / "demo";
        const auto got = web_folders_of_run(ctx, override);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->data, c.base / "webview");
        EXPECT_EQ(got->cache, c.base / "cache");
    }
    struct stat st {};
    // lstat does not follow a link, so the mode read is that of the entry itself.
    ASSERT_EQ(::lstat((t / "run" / ("norvik-" + uid)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WebFolders, APlantedLinkInPlaceOfThePrivateFolderIsRefused) {
    test::TempDir t;
    fs::create_directories(t / "run");
    fs::create_directories(t / "elsewhere");
    // The link has the exact name of this user's private folder and leads to a real directory, so
    // a check that follows links would find nothing odd.
    fs::create_directory_symlink(t / "elsewhere", t / "run" / ("norvik-" + std::to_string(::getuid())));
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", (t / "run").string());
    // With neither variable set, the choice falls to the private folder, the one place where the
    // link is met.
    test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    test::ScopedEnv home("HOME", std::nullopt);
    const auto got = web_folders_of_run(StartupContext{}, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
    // The refusal has to come before anything is created through the link.
    EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
}

}  // namespace
}  // namespace norvik::app
