// The real program refusing a demo folder at start: the refusal in the
// user's language, exit code 1, no error file, and the folder exactly as it
// was. No display is needed: without one the message box is its line on
// standard error, and the refusal comes before anything is shown.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

// Every entry below `root` with the content of the files.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        out[fs::relative(e.path(), root).string()] = e.is_regular_file() ? test::read_file(e.path()) : "/";
    }
    return out;
}

TEST(DemoRun, RefusedDemoFoldersEndTheStartAndStayUntouched) {
    struct Case {
        const char* name;
        const char* lang;
        bool marked;  // the folder holds the demo marker
        bool held;    // another run holds the folder's lock
        const char* expected;
    };
    const Case cases[] = {
        {"second demo start", "it_IT.UTF-8", true, true, "La modalità demo è già aperta."},
        {"second demo start, English", "en_GB.UTF-8", true, true, "Demo mode is already open."},
        {"foreign folder", "it_IT.UTF-8", false, false,
         "La cartella {} esiste già e non è della modalità demo: non la tocco."},
        {"foreign folder, English", "en_GB.UTF-8", false, false,
         "The folder {} already exists and isn't a demo folder: I won't touch it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir t{"norvik-demo-run"};
        const auto env = test::fresh_user(t / "home", c.lang);
        const fs::path temp = t / "home/run" / ("norvik-" + std::to_string(::getuid()));
        const fs::path demo = temp / "Norvik-demo";
        fs::create_directories(demo);
        fs::permissions(temp, fs::perms::owner_all);
        // What the other run, or the user, keeps there; a folder named like
        // the marker is no marker.
        if (c.marked) test::write_file(demo / "Norvik.demo", "Norvik demo\n");
        else fs::create_directory(demo / "Norvik.demo");
        test::write_file(demo / "data/norvik.db", "the running demo's archive");
        test::write_file(demo / "mine.txt", "keep");
        const int lock = ::open((demo / "norvik.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        if (c.held) {
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        const auto before = contents(demo);

        test::ChildProcess p({test::program().string(), "--demo"}, env);
        EXPECT_EQ(p.wait(test::kStartLimit), 1);
        std::string expected = c.expected;
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, demo.string());
        EXPECT_NE(p.stderr_text().find("Norvik: " + expected), std::string::npos) << p.stderr_text();
        ::close(lock);

        EXPECT_EQ(contents(demo), before);
        // No error file, no data folder of the user's own.
        EXPECT_FALSE(fs::exists(temp / "norvik-errore-avvio.txt"));
        EXPECT_FALSE(fs::exists(t / "home/.local/share/com.quarnet.norvik"));
    }
}

}  // namespace
}  // namespace norvik
