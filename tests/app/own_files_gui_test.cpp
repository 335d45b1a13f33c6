// The real program started from a portable folder where something other than
// a file stands at the name of one of its own files or folders: a FIFO, a
// link, another name of someone's file, a huge sparse file. The start never
// waits on it nor writes through it; the name is replaced, set aside or
// refused with its line in the log, and SIGTERM ends the run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

enum class Placed { fifo, link, second_name, sparse };

struct Case {
    const char* name;  // in the data folder
    Placed placed;
    const char* line;  // expected in the log; "" for none
};

// The log as it stands, once it is a file: reading a FIFO there would
// itself let a start held in its open go on.
std::string log_text(const fs::path& log) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(log, ec)) ? test::read_file(log) : std::string();
}

// One case: its portable folder, the thing placed, the program started.
struct Started {
    Started(const Case& c, const std::string& display)
        : what(std::string(c.name) + (c.placed == Placed::fifo          ? " FIFO"
                                      : c.placed == Placed::link        ? " link"
                                      : c.placed == Placed::second_name ? " second name"
                                                                        : " sparse")),
          line(c.line) {
        const auto exe = test::portable_copy(t / "usb");
        const fs::path at = data() / c.name;
        fs::create_directories(at.parent_path());
        // A link's target is someone else's file: it must stay as it is.
        test::write_file(elsewhere(), "not ours");
        switch (c.placed) {
            case Placed::fifo: EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0) << what; break;
            case Placed::link: fs::create_symlink(elsewhere(), at); break;
            case Placed::second_name: fs::create_hard_link(elsewhere(), at); break;
            case Placed::sparse:
                test::write_file(at, "");
                fs::resize_file(at, std::uintmax_t{1} << 30);
                break;
        }
        program = std::make_unique<test::ChildProcess>(std::vector<std::string>{exe.string()},
                                                       test::fresh_user(t / "home", "it_IT.UTF-8", display));
    }

    fs::path data() const { return t / "usb/data"; }
    fs::path elsewhere() const { return t / "elsewhere"; }

    void check() {
        SCOPED_TRACE(what);
        const fs::path log = data() / "logs/norvik.log";
        ASSERT_TRUE(test::wait_until([&] { return log_text(log).find("preparazione finita") != std::string::npos; },
                                     test::kStartLimit))
            << log_text(log) << program->stderr_text();
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(test::kStartLimit), 0);
        const std::string text = log_text(log);
        EXPECT_NE(text.find("Norvik chiusa"), std::string::npos) << text;
        if (!line.empty()) EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(test::read_file(elsewhere()), "not ours");
    }

    test::TempDir t;
    std::string what;
    std::string line;
    std::unique_ptr<test::ChildProcess> program;
};

TEST(OwnFilesAtStart, AnythingButAFileAtTheNameOfAnOwnFileNeverHoldsTheStart) {
    const Case cases[] = {
        {"logs/norvik.log", Placed::fifo, "norvik.log non era un file (una FIFO): sostituito con un file nuovo"},
        {"logs/norvik.log", Placed::link,
         "norvik.log non era un file (un collegamento simbolico): sostituito con un file nuovo"},
        {"logs/norvik.log", Placed::second_name,
         "norvik.log non era un file (un collegamento fisico a un altro file): sostituito con un file nuovo"},
        {".norvik-prova-scrittura", Placed::second_name, ""},
        // Temporary files of replacements made at the start and at the exit.
        {"config.json.tmp", Placed::link, ""},
        {"state.json.tmp", Placed::link, ""},
        {"icons/norvik-tray.png.tmp", Placed::link, ""},
        // The web engine's folders.
        {"webview", Placed::fifo, "webview non era una cartella (una FIFO): messo da parte in"},
        {"cache", Placed::fifo, "cache non era una cartella (una FIFO): messo da parte in"},
        {"pulizia-pc.json", Placed::fifo, "pulizia-pc.json non era un file (una FIFO): sostituito con un file nuovo"},
        {".norvik-prova-scrittura", Placed::fifo, ""},
        {"norvik.lock", Placed::fifo, ""},
        {"config.json", Placed::fifo, "config.json illeggibile (non è un file): uso i default"},
        {"config.json", Placed::link, "config.json illeggibile (non è un file): uso i default"},
        {"config.json", Placed::sparse, "config.json illeggibile (file troppo grande): uso i default"},
        {"state.json", Placed::fifo, "state.json illeggibile: non è un file"},
        {"state.json", Placed::link, "state.json illeggibile: non è un file"},
        {"state.json", Placed::sparse, "state.json illeggibile: file troppo grande"},
        {"norvik.db", Placed::fifo, "norvik.db non è un file (una FIFO): lo metto da parte e ne creo uno nuovo"},
        {"norvik.db", Placed::link,
         "norvik.db non è un file (un collegamento simbolico): lo metto da parte e ne creo uno nuovo"},
        {"norvik.db-wal", Placed::fifo, "norvik.db-wal non era un file (una FIFO): sostituito con un file nuovo"},
        {"norvik.db-shm", Placed::fifo, "norvik.db-shm non era un file (una FIFO): sostituito con un file nuovo"},
        {"norvik.db-journal", Placed::fifo,
         "norvik.db-journal non era un file (una FIFO): sostituito con un file nuovo"},
    };
    const std::string display = test::test_display();
    // A few starts side by side keep the table quick without crowding a
    // small machine.
    constexpr std::size_t kSideBySide = 4;
    for (std::size_t first = 0; first < std::size(cases); first += kSideBySide) {
        std::vector<std::unique_ptr<Started>> runs;
        for (std::size_t i = first; i < std::min(first + kSideBySide, std::size(cases)); ++i) {
            runs.push_back(std::make_unique<Started>(cases[i], display));
        }
        for (auto& run : runs) run->check();
    }
}

}  // namespace
}  // namespace norvik
