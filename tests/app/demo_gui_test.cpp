// A demo start of the real program on the test display: the private demo
// folder with its seven sample documents, the drop folder shown to a
// stand-in file manager on a private session bus (or, when it cannot show
// it, opened by the user's default folder application), no download and
// nothing written into the user's own data folder, and the orderly exit.
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "app/stand_in_file_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DemoOnDisplay, StartsInItsPrivateFolderShowsTheDropFolderDownloadsNothingAndExitsInOrder) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-demo-gui"};
    test::FileManagerBus file_manager(t / "bus");
    ASSERT_TRUE(file_manager.ready(60s)) << file_manager.daemon_errors();

    auto env = test::fresh_user(t / "home", "it_IT.UTF-8", display);
    env["DBUS_SESSION_BUS_ADDRESS"] = file_manager.address();
    env["NORVIK_DEMO"] = "en";  // the argument wins
    test::ChildProcess p({test::program().string(), "--demo=it"}, env);

    const fs::path demo = t / "home" / "run" / ("norvik-" + std::to_string(::getuid())) / "Norvik-demo";
    const fs::path drop = demo / "data" / "Documenti" / "Da riordinare";
    const fs::path log = demo / "data" / "logs" / "norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return !file_manager.shown().empty(); }, test::kStartLimit))
        << p.stderr_text() << test::read_file(log);
    gchar* uri = g_filename_to_uri(drop.c_str(), nullptr, nullptr);
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{uri});
    g_free(uri);

    EXPECT_EQ(test::read_file(demo / "Norvik.demo"), "Norvik demo\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(drop), {}), 7);
    EXPECT_TRUE(fs::is_regular_file(drop / "fattura_0187.pdf"));
    const std::string text = test::read_file(log);
    EXPECT_NE(text.find("avviata in modalità demo, dati in " + (demo / "data").string()), std::string::npos) << text;
    EXPECT_NE(text.find("demo: 7 documenti finti in " + drop.string()), std::string::npos) << text;
    // Nothing in the user's own data folder.
    EXPECT_FALSE(fs::exists(t / "home" / ".local/share/com.quarnet.norvik/norvik.db"));

    // No model on disk: the demo says so and downloads none, once the
    // first-run check has asked for one.
    EXPECT_NE(text.find("demo: nessun modello in " + (t / "home/.local/share/com.quarnet.norvik/models").string()),
              std::string::npos)
        << text;
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(log).find("demo: nessun download di ") != std::string::npos; },
                                 test::kStartLimit))
        << test::read_file(log);
    EXPECT_EQ(test::read_file(log).find("download del modello"), std::string::npos) << test::read_file(log);
    EXPECT_FALSE(fs::exists(t / "home" / ".local/share/com.quarnet.norvik"));

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_NE(test::read_file(log).find("Norvik chiusa"), std::string::npos);
}

// A desktop whose file manager service cannot show the folder: the drop
// folder itself opens with the user's folder application, as the tidy-up
// opens its folders, and nothing is left for the pet to explain.
TEST(DemoOnDisplay, ADropFolderTheFileManagerCannotShowOpensWithTheDefaultApplication) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-demo-open"};
    test::FileManagerBus file_manager(t / "bus", /*refusing=*/true);
    ASSERT_TRUE(file_manager.ready(60s)) << file_manager.daemon_errors();

    const fs::path home = t / "home";
    auto env = test::fresh_user(home, "it_IT.UTF-8", display);
    env["DBUS_SESSION_BUS_ADDRESS"] = file_manager.address();
    const fs::path opened = test::install_folder_opener(home, t.path());
    test::ChildProcess p({test::program().string(), "--demo=it"}, env);

    const fs::path demo = home / "run" / ("norvik-" + std::to_string(::getuid())) / "Norvik-demo";
    const fs::path drop = demo / "data" / "Documenti" / "Da riordinare";
    const fs::path log = demo / "data" / "logs" / "norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(opened); }, test::kStartLimit))
        << p.stderr_text() << test::read_file(log);
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(opened).ends_with("\n"); }, test::kStartLimit));
    EXPECT_EQ(test::read_file(opened), drop.string() + "\n") << "the folder itself, not the one holding it";
    gchar* uri = g_filename_to_uri(drop.c_str(), nullptr, nullptr);
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{uri}) << "the file manager was asked first";
    g_free(uri);

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_EQ(test::read_file(log).find("cartella dei documenti non mostrata"), std::string::npos)
        << test::read_file(log);
}

// A demo started while Norvik runs in the same session: the chat shortcut
// that run holds is left to it, without telling the user another program
// took it (that program is Norvik itself).
TEST(DemoOnDisplay, BesideARunningNorvikTheDemoLeavesItTheShortcutWithoutAWord) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-demo-beside"};
    const auto env = test::fresh_user(t / "home", "en_GB.UTF-8", display);
    test::ChildProcess normal({test::program().string()}, env);
    const fs::path normal_log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(normal_log, "scorciatoia della chat: Ctrl+Alt+F"); },
                                 test::kStartLimit))
        << normal.stderr_text() << test::read_file(normal_log);

    test::ChildProcess demo({test::program().string(), "--demo=en"}, env);
    const fs::path demo_log =
        t / "home/run" / ("norvik-" + std::to_string(::getuid())) / "Norvik-demo/data/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(demo_log, "scorciatoia Ctrl+Alt+F lasciata"); },
                                 test::kStartLimit))
        << demo.stderr_text() << test::read_file(demo_log);
    EXPECT_TRUE(test::log_contains(demo_log, "[INFO][norvik_lib::shortcut] scorciatoia Ctrl+Alt+F lasciata alla "
                                             "Norvik già aperta"))
        << test::read_file(demo_log);

    for (auto* run : {&demo, &normal}) {
        run->signal(SIGTERM);
        EXPECT_EQ(run->wait(test::kStartLimit), 0);
    }
}

}  // namespace
}  // namespace norvik
