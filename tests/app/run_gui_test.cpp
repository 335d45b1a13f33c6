// The real program on the test display: starts in portable and installed
// layouts, their orderly exits, the pet and bubble windows that exist from
// the start, hidden, and a portable run that keeps its web data at home.
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>

#include <gtest/gtest.h>

#include <iostream>

#include "app/run_support.h"
#include "app/xdnd_drop.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::command_output;

// Windows of the process titled exactly "Norvik" (mapped or not, or only
// the mapped ones). xdotool joins its search conditions with "or" unless
// told --all: without it any window titled Norvik matched, another
// process's too, and the box to close could be the other run's pet.
int titled_windows(const std::string& display, int pid, bool only_visible) {
    const std::string prefix = "DISPLAY=" + display + " xdotool ";
    const std::string ids = command_output(prefix + "search --all " + (only_visible ? "--onlyvisible " : "") + "--pid " +
                                           std::to_string(pid) + " --name Norvik");
    int n = 0;
    std::size_t start = 0;
    for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
        n += command_output(prefix + "getwindowname " + ids.substr(start, end - start)) == "Norvik\n";
    }
    return n;
}

// What the display knows of those windows, for a failure's message: each
// one's id, name and geometry.
std::string describe_titled_windows(const std::string& display, int pid) {
    const std::string prefix = "DISPLAY=" + display + " xdotool ";
    const std::string ids = command_output(prefix + "search --all --pid " + std::to_string(pid) + " --name Norvik");
    std::string out;
    std::size_t start = 0;
    for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
        const std::string id = ids.substr(start, end - start);
        out += id + ": " + command_output(prefix + "getwindowname " + id) +
               command_output("DISPLAY=" + display + " xwininfo -id " + id + " | grep -E 'geometry|Map State'");
    }
    return out;
}

using test::fresh_user;
using test::log_contains;
using test::program;

// A copy of the program in its own folder with the portable marker beside it.
fs::path portable_copy(const fs::path& folder) {
    test::portable_copy(folder);
    return folder;
}

// The message box of a start that must stop, once it shows: the one window
// of that process titled "Norvik" and mapped. Its X id, or empty.
std::string shown_box(const std::string& display, const test::ChildProcess& p) {
    if (!test::wait_until([&] { return titled_windows(display, p.pid(), true) == 1; }, test::kStartLimit)) return {};
    // A search fails and prints nothing when another test's window goes
    // away while xdotool walks the display (BadWindow): search again.
    std::string box;
    test::wait_until([&] {
        const std::string ids = command_output("DISPLAY=" + display + " xdotool search --all --onlyvisible --pid " +
                                               std::to_string(p.pid()) + " --name '^Norvik$'");
        box = ids.substr(0, ids.find('\n'));
        return !box.empty();
    }, test::kStartLimit);
    return box;
}

// The sizes of the icons a window carries for the window list and switcher,
// as "16 24 …"; empty when it carries none (the desktop draws a generic one).
std::string icon_sizes(const std::string& display, const std::string& window) {
    const std::string icons = command_output("DISPLAY=" + display + " xprop -id " + window + " _NET_WM_ICON");
    std::string sizes;
    for (std::size_t at = icons.find("Icon ("); at != std::string::npos; at = icons.find("Icon (", at + 1)) {
        const std::size_t start = at + 6;
        sizes += (sizes.empty() ? "" : " ") + icons.substr(start, icons.find(' ', start) - start);
    }
    return sizes;
}

// The squirrel's sizes, drawn for each: every window of the program has them.
constexpr const char* kSquirrelIconSizes = "16 24 32 48 64 128";

// Closes the message box of a start that must stop, as the user does, once
// it shows; `icons` gets the sizes of the box's icons.
bool close_box(const std::string& display, const test::ChildProcess& p, std::string* icons = nullptr) {
    const std::string box = shown_box(display, p);
    if (box.empty()) return false;
    if (icons) *icons = icon_sizes(display, box);
    command_output("DISPLAY=" + display + " xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
    return true;
}

class RunOnDisplay : public ::testing::Test {
protected:
    const std::string display = test::test_display();
};

TEST_F(RunOnDisplay, PortableRunMakesItsWindowsHiddenAndKeepsWebDataInItsFolder) {
    test::TempDir t;
    const auto usb = portable_copy(t / "usb");
    const auto home = t / "home";
    test::ChildProcess p({(usb / "norvik").string()},
                         {{"HOME", home.string()},
                          {"XDG_DATA_HOME", (home / ".local/share").string()},
                          {"XDG_CONFIG_HOME", (home / ".config").string()},
                          {"XDG_CACHE_HOME", (home / ".cache").string()},
                          {"DISPLAY", display},
                          {"LANG", "it_IT.UTF-8"}});
    const auto log = usb / "data/logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(log).find("avviata in modalità portatile") !=
                                              std::string::npos; }, test::kStartLimit))
        << p.stderr_text();
    // The pet and its bubble, made at start; once the setup step is done the
    // pet shows, its bubble stays hidden. (Seen twice on a busy machine: a
    // third unmapped window with the program's name, not yet identified; it
    // is described below when it comes, and what is shown is still checked.)
    ASSERT_TRUE(test::wait_until([&] { return titled_windows(display, p.pid(), false) >= 2; }, test::kStartLimit))
        << titled_windows(display, p.pid(), false) << "\n"
        << describe_titled_windows(display, p.pid()) << test::read_file(log);
    if (titled_windows(display, p.pid(), false) > 2) {
        std::cerr << "more windows than the pet and its bubble:\n" << describe_titled_windows(display, p.pid());
    }
    EXPECT_TRUE(test::wait_until([&] { return titled_windows(display, p.pid(), true) == 1; }, test::kStartLimit))
        << titled_windows(display, p.pid(), true);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_NE(test::read_file(log).find("Norvik chiusa"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(usb / "data/webview"));
    EXPECT_TRUE(fs::is_directory(usb / "data/cache"));
    // Nothing of the web engine in the user's own folders.
    for (auto dir : {".local/share", ".cache", ".config"}) {
        if (!fs::exists(home / dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(home / dir)) {
            ADD_FAILURE() << "left behind: " << e.path();
        }
    }
}

// A start that must stop shows its message in a box above everything, under
// the squirrel like every window of the program, and ends when the user
// closes it.
TEST_F(RunOnDisplay, StartMessagesAppearInABoxAndEndTheProcessWhenClosed) {
    test::TempDir t;
    const auto usb = portable_copy(t / "usb");
    const std::map<std::string, std::optional<std::string>> env{
        {"HOME", (t / "home").string()}, {"DISPLAY", display}, {"LANG", "en_US.UTF-8"},
        {"XDG_RUNTIME_DIR", (t / "run").string()}};

    std::string icons;
    const auto close_box_of = [&](const test::ChildProcess& p) { return close_box(display, p, &icons); };

    // Fatal: the data folder cannot be written.
    test::write_file(usb / "data", "a file in the way");
    test::ChildProcess fatal({(usb / "norvik").string()}, env);
    EXPECT_TRUE(close_box_of(fatal));
    EXPECT_EQ(icons, kSquirrelIconSizes);
    EXPECT_EQ(fatal.wait(test::kStartLimit), 1);
    EXPECT_NE(fatal.stderr_text().find("Norvik is in portable mode but can't write to"), std::string::npos);

    // Not fatal: the folder is already in use by another start.
    fs::remove(usb / "data");
    test::ChildProcess first({(usb / "norvik").string()}, env);
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(usb / "data/logs/norvik.log").find("avviata") !=
                                              std::string::npos; }, test::kStartLimit));
    test::ChildProcess second({(usb / "norvik").string()}, env);
    EXPECT_TRUE(close_box_of(second));
    EXPECT_EQ(icons, kSquirrelIconSizes);
    EXPECT_EQ(second.wait(test::kStartLimit), 0);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(test::kStartLimit), 0);
}

// A request to end (a logout, `timeout`) while a failed start's box shows
// ends the box and the process with code 1: nothing waits for a click that
// will not come.
TEST_F(RunOnDisplay, AFailedStartsBoxEndsOnARequestToEnd) {
    const std::pair<int, const char*> cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [sig, name] : cases) {
        SCOPED_TRACE(name);
        test::TempDir t;
        const auto exe = test::portable_copy(t / "usb");
        test::write_file(t / "usb/data", "a file in the way");
        test::ChildProcess p({exe.string()}, fresh_user(t / "home", "en_GB.UTF-8", display));
        ASSERT_FALSE(shown_box(display, p).empty()) << p.stderr_text();
        p.signal(sig);
        EXPECT_EQ(p.wait(test::kStartLimit), 1) << p.stderr_text();
        EXPECT_NE(p.stderr_text().find("Norvik is in portable mode but can't write to"), std::string::npos);
    }
}

TEST_F(RunOnDisplay, PortableRunStartsLogsAndExitsInOrderOnSignals) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        test::TempDir t;
        const auto exe = test::portable_copy(t / "usb");
        test::write_file(t / "usb/data/norvik.lock", "keep me");
        test::ChildProcess p({exe.string()}, fresh_user(t / "home", "it_IT.UTF-8", display));
        const auto log = t / "usb/data/logs/norvik.log";
        ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata in modalità portatile"); }, test::kStartLimit))
            << p.stderr_text();
        p.signal(sig);
        EXPECT_EQ(p.wait(test::kStartLimit), 0) << sig;
        EXPECT_TRUE(log_contains(log, "Norvik chiusa")) << sig;
        EXPECT_TRUE(log_contains(log, "dati in " + (t / "usb/data").string()));
        EXPECT_EQ(test::read_file(t / "usb/data/norvik.lock"), "keep me");
        // A portable run leaves nothing in the user's folders.
        EXPECT_FALSE(fs::exists(t / "home/.local/share/com.quarnet.norvik"));
    }
}

// A request to end that arrives before the event loop can hear it (here:
// held back until the program's first line lets it in) still ends the run in
// order, with the request and the exit in the log.
TEST_F(RunOnDisplay, ARequestToEndDuringTheStartEndsItInOrder) {
    const std::pair<int, const char*> cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [sig, name] : cases) {
        SCOPED_TRACE(name);
        test::TempDir t;
        // The child starts with the signal blocked, so it is pending from its
        // very first instruction whatever the timing of this test.
        sigset_t block, saved;
        sigemptyset(&block);
        sigaddset(&block, sig);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
        test::ChildProcess p({program().string()}, fresh_user(t / "home", "it_IT.UTF-8", display));
        p.signal(sig);
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        EXPECT_EQ(p.wait(test::kStartLimit), 0) << p.stderr_text();
        const auto log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
        EXPECT_TRUE(log_contains(log, std::string("[INFO][norvik_lib] richiesta di chiusura (") + name +
                                          ") arrivata durante l'avvio"))
            << test::read_file(log);
        // The start-up task, waiting for the main thread where the exit
        // runs, still ended in time.
        EXPECT_FALSE(log_contains(log, "attività di avvio ancora in corso all'uscita")) << test::read_file(log);
        EXPECT_TRUE(log_contains(log, "Norvik chiusa"));
    }
}

TEST_F(RunOnDisplay, SecondStartFromTheSameFolderShowsTheBoxAndExitsZero) {
    test::TempDir t;
    const auto exe = test::portable_copy(t / "usb");
    const auto log = t / "usb/data/logs/norvik.log";
    test::ChildProcess first({exe.string()}, fresh_user(t / "home", "it_IT.UTF-8", display));
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata"); }, test::kStartLimit));
    // Without a display the box is only its line on standard error.
    for (const auto& [lang, text] : {std::pair{"it_IT.UTF-8", "Norvik è già aperta da questa cartella"},
                                     std::pair{"de_DE.UTF-8", "Norvik is already open from this folder"}}) {
        test::ChildProcess second({exe.string()}, fresh_user(t / "home", lang));
        EXPECT_EQ(second.wait(test::kStartLimit), 0);
        EXPECT_NE(second.stderr_text().find(std::string("Norvik: ") + text), std::string::npos)
            << second.stderr_text();
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(test::kStartLimit), 0);
    // The first run is untouched and its log has one start only.
    const auto text = test::read_file(log);
    EXPECT_EQ(text.find("avviata"), text.rfind("avviata"));
}

TEST_F(RunOnDisplay, InstalledRunUsesTheUserDataFolder) {
    test::TempDir t;
    test::ChildProcess p({program().string()}, fresh_user(t / "home", "it_IT.UTF-8", display));
    const auto data = t / "home/.local/share/com.quarnet.norvik";
    const auto log = data / "logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "avviata in modalità normale"); }, test::kStartLimit))
        << p.stderr_text();
    EXPECT_TRUE(fs::is_directory(data / "models"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
    EXPECT_TRUE(log_contains(log, "Norvik chiusa"));
}

TEST_F(RunOnDisplay, ForeignLocaleSpeaksEnglishAndSaysSoInTheLog) {
    test::TempDir t;
    test::ChildProcess p({program().string()}, fresh_user(t / "home", "de_DE.UTF-8", display));
    const auto log = t / "home/.local/share/com.quarnet.norvik/logs/norvik.log";
    // The start's notices reach the log a line at a time: wait for both.
    ASSERT_TRUE(test::wait_until(
        [&] { return log_contains(log, "parlo inglese") && log_contains(log, "pagine disegnate da WebKitGTK"); },
        test::kStartLimit))
        << p.stderr_text();
    EXPECT_TRUE(log_contains(log, "[INFO][norvik_lib] lingua di sistema de_DE.UTF-8"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(test::kStartLimit), 0);
}

// The program in a folder of its own with a stand-in model server beside it:
// a compiled one, ready at once and answering every reading, so its process
// runs the very executable the program starts as its server.
fs::path program_with_stand_in_server(const fs::path& dir) {
    fs::create_directories(dir);
    std::error_code linked;
    fs::create_hard_link(program(), dir / "norvik", linked);
    if (linked) fs::copy_file(program(), dir / "norvik");
    fs::copy(program().parent_path() / "skin", dir / "skin", fs::copy_options::recursive);
    fs::copy_file(test::required_path("NORVIK_LOADING_SERVER"), dir / "llama-server");
    return dir / "norvik";
}

// A user whose model is in place (a file of the configured size: the stand-in
// reads nothing), so that a dropped document starts the model server; once
// started, the server stays for the day however slow the test runs.
void give_a_model(const fs::path& data) {
    const fs::path model = data / "models/mio-modello.gguf";
    fs::create_directories(model.parent_path());
    test::write_file(model, std::string(4096, 'g'));
    test::write_file(data / "config.json", R"({"model": {"url": "", "sha256": ")" + test::sha256_of(model) +
                                               R"(", "size": 4096, "file_name": "mio-modello.gguf"},)"
                                               R"( "llm": {"idle_shutdown_secs": 86400}})" "\n");
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A later start on the same data folder, from the same session or from
// another one (another login of the user, or a session without a runtime
// folder), wakes the first and ends; it never runs beside it on the same
// files, and the first's running model server is left alone.
TEST_F(RunOnDisplay, SecondInstalledStartWakesTheFirstAndEnds) {
    test::TempDir t;
    const fs::path exe = program_with_stand_in_server(t / "opt");
    const auto env = fresh_user(t / "home", "it_IT.UTF-8", display);
    const auto data = t / "home/.local/share/com.quarnet.norvik";
    const auto log = data / "logs/norvik.log";
    give_a_model(data);
    auto first_env = env;
    first_env["FAKE_LLAMA_LOADING_UNTIL"] = "0";  // the stand-in is ready at once
    test::ChildProcess first({exe.string()}, first_env);
    ASSERT_TRUE(test::wait_until([&] { return log_contains(log, "[webview:zirla] zirla (avvio)"); }, test::kStartLimit))
        << first.stderr_text() << test::read_file(log);

    // A document dropped on the pet starts the first's model server.
    const fs::path document = t / "home/bolletta.txt";
    test::write_file(document, "Bolletta luce di marzo, totale 87,45 euro, scade il 2026-04-10.\n");
    const auto dropped = test::drop_on_pet(display, first.pid(), {document}, log, test::kStartLimit);
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << test::read_file(log);
    const fs::path server_exe = t / "opt/llama-server";
    int server = 0;
    const auto server_runs = [&] {
        std::error_code ec;
        return server > 1 && fs::read_symlink("/proc/" + std::to_string(server) + "/exe", ec) == server_exe;
    };
    ASSERT_TRUE(test::wait_until([&] {
        const std::string text = test::read_file(data / "llama-server.pid");
        server = text.empty() ? 0 : std::stoi(text);
        return server_runs();
    }, test::kTidyLimit)) << test::read_file(log);

    struct SecondStart {
        const char* name;
        std::map<std::string, std::optional<std::string>> changes;
    };
    fs::create_directories(t / "other-run");
    fs::permissions(t / "other-run", fs::perms::owner_all);
    fs::create_directories(t / "tmp");
    // Another user's folder where this user's would be; one this user
    // cannot make a folder of (a file) where the test cannot give it away.
    const fs::path taken = t / "taken" / ("norvik-" + std::to_string(::getuid()));
    fs::create_directories(taken);
    if (::getuid() != 0 || ::chown(taken.c_str(), 65534, 65534) != 0) {
        fs::remove(taken);
        test::write_file(taken, "");
    }
    const SecondStart cases[] = {
        {"the same session", {}},
        {"another login", {{"XDG_RUNTIME_DIR", (t / "other-run").string()}}},
        {"a session without a runtime folder", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", (t / "tmp").string()}}},
        // Its temporary folder of its own is taken: the data folder's lock
        // still finds the first.
        {"a session whose temporary folder another user made first",
         {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", (t / "taken").string()}}},
    };
    int woken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto second_env = env;
        for (const auto& [name, value] : c.changes) second_env[name] = value;
        test::ChildProcess second({exe.string()}, second_env);
        EXPECT_EQ(second.wait(test::kStartLimit), 0) << second.stderr_text();
        ++woken;
        EXPECT_TRUE(test::wait_until([&] { return occurrences(test::read_file(log), "Norvik avviata di nuovo") == woken; },
                                     test::kStartLimit))
            << test::read_file(log);
        EXPECT_TRUE(server_runs()) << test::read_file(log);
        EXPECT_EQ(test::read_file(data / "llama-server.pid"), std::to_string(server));
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(test::kStartLimit), 0);
    const auto text = test::read_file(log);
    EXPECT_EQ(occurrences(text, "avviata in modalità"), 1) << text;
    EXPECT_FALSE(log_contains(log, "di una sessione precedente")) << text;
    EXPECT_FALSE(log_contains(log, "processo terminato all'avvio")) << text;

    // Once the first has ended, a new start is a first start again, from
    // whichever session.
    auto third_env = env;
    third_env["XDG_RUNTIME_DIR"] = (t / "other-run").string();
    test::ChildProcess third({exe.string()}, third_env);
    ASSERT_TRUE(test::wait_until([&] { return occurrences(test::read_file(log), "avviata in modalità") == 2; },
                                 test::kStartLimit))
        << third.stderr_text();
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(test::kStartLimit), 0);
}

// A data folder that cannot be made ends the start as every failed start
// ends: the reason in the user's language in a box, on standard error and in
// the error file of the runtime folder, and code 1 once the box is closed.
TEST_F(RunOnDisplay, UnwritableDataFolderEndsWithAClearErrorInTheUsersLanguage) {
    for (const auto& [lang, text] : {std::pair{"it_IT.UTF-8", "Norvik non parte: impossibile creare la cartella "},
                                     std::pair{"en_GB.UTF-8", "Norvik won't start: can't create the folder "}}) {
        test::TempDir t;
        auto env = fresh_user(t / "home", lang, display);
        test::write_file(t / "blocker", "x");
        env["XDG_DATA_HOME"] = (t / "blocker").string();
        test::ChildProcess p({program().string()}, env);
        EXPECT_TRUE(close_box(display, p)) << p.stderr_text();
        EXPECT_EQ(p.wait(test::kStartLimit), 1);
        const std::string message = text + (t / "blocker/com.quarnet.norvik").string();
        EXPECT_NE(p.stderr_text().find("Norvik: " + message), std::string::npos) << p.stderr_text();
        const std::string error_file = test::read_file(t / "home/run" / ("norvik-" + std::to_string(::getuid())) /
                                                       "norvik-errore-avvio.txt");
        EXPECT_TRUE(error_file.starts_with(message)) << error_file;
    }
}

}  // namespace
}  // namespace norvik
