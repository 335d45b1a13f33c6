// One whole tidy-up on the test display, with the program assembled as its
// executable assembles it (the shell, every subsystem, the real archive and
// the real llama-server with the tiny model): two documents dropped on the
// pet become a pending batch in the preview window; the page's confirm
// button moves them into their category folder, recorded in the archive;
// the menu's undo, answered in the question window, puts them back.
// A second run holds the model as a slow answer would: the reading's
// progress moves and a question asked meanwhile says why it waits.
//
// The program runs in this process so the test can read its pages and its
// archive; the drop goes through the toolkit's last step of a real drop.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <glib.h>

#include "app/app_state.h"
#include "app/application.h"
#include "app/builder.h"
#include "app/run_support.h"
#include "chat/chat_app.h"
#include "chat/chat_turns.h"
#include "llm/llm_runtime.h"
#include "llm/llm_test_support.h"
#include "organizer/undo/undo.h"
#include "settings/config_file.h"
#include "shell/embedded_assets.h"
#include "shell/main_thread.h"
#include "store/call_archive.h"
#include "store/store.h"
#include "support/bus_socket.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Model work under load: the reading of two documents by one server thread.
constexpr auto kModelLimit = 600s;
constexpr auto kPageLimit = 120s;

// A user with the welcome done, moving files into one main folder, and the
// tiny model as the configured one.
void prepare_user(const fs::path& home, const fs::path& main_folder) {
    const fs::path data = home / ".local/share/com.quarnet.norvik";
    const fs::path model = norvik::test::write_tiny_model(data / "models/tiny.gguf");
    ASSERT_FALSE(model.empty());
    Config c;
    c.model.file_name = "tiny.gguf";
    c.model.size = fs::file_size(model);
    c.ui.welcome_done = true;
    c.hardware.model_proposed = true;
    c.system.autostart_proposed = true;
    c.organizer.move_files = true;
    c.organizer.destination_root = main_folder;
    // Awake whatever the hour and however long the pointer rests.
    c.pet.night_end = c.pet.night_start;
    c.pet.sleep_idle_minutes = 0;
    ASSERT_TRUE(save_config(data / "config.json", c));
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"HOME", home.string()},
                                                          {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                          {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                          {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                          {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                          {"DISPLAY", norvik::test::test_display()},
                                                          {"GDK_BACKEND", "x11"},
                                                          {"LANG", "it_IT.UTF-8"}}) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "NORVIK_LOG", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    // No accessibility bus: its launcher would leave on the shared display
    // the address of a socket in this test's folder.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
}

// What ships beside the executable: the model server (on one thread, for a
// machine busy with other work) and the pet's skin.
fs::path program_folder(const fs::path& dir) {
    fs::create_directories(dir);
    norvik::test::write_file(dir / "llama-server", "#!/bin/sh\nexec '" + norvik::test::llama_server_binary().string() +
                                                       "' \"$@\" -t 1 -tb 1\n");
    fs::permissions(dir / "llama-server", fs::perms::owner_all);
    fs::create_directory_symlink(norvik::test::required_path("NORVIK_BINARY_DIR") / "src/app/skin", dir / "skin");
    return dir / "norvik";
}

// The test's side of the running program: its pages, its state and its
// archive, from a thread of its own while the event loop runs.
class Driver {
public:
    explicit Driver(App& app) : app_(app) {}

    std::shared_ptr<AppState> state() { return app_.states().find<AppState>(); }

    // An async function body in a page; null when the page could not run it.
    json eval(const std::string& label, const std::string& body) {
        auto result = std::make_shared<std::promise<shell::ScriptResult>>();
        auto answer = result->get_future();
        shell::Shell* sh = app_.shell();
        shell::on_main([sh, label, body, result] {
            if (!sh->has_window(label)) {
                result->set_value(std::unexpected(std::string("no window")));
                return;
            }
            sh->call_page_function(label, body, {}, [result](shell::ScriptResult r) { result->set_value(std::move(r)); });
        });
        if (answer.wait_for(30s) != std::future_status::ready) return nullptr;
        auto r = answer.get();
        return r ? *r : json(nullptr);
    }
    bool wait_in_page(const std::string& label, const std::string& condition, std::chrono::seconds limit = kPageLimit) {
        return norvik::test::wait_until([&] { return eval(label, condition) == json(true); }, limit);
    }
    template <class T>
    T run(asio::awaitable<T> task, std::chrono::seconds limit = kPageLimit) {
        auto done = asio::co_spawn(app_.runtime().executor(), std::move(task), asio::use_future);
        if (done.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
        return done.get();
    }
    std::optional<organizer::PendingBatch> pending() { return run(state()->tidy.pending.copy()); }

    // The drop on the pet's middle, as the toolkit hands it over.
    void drop_on_pet(const std::vector<fs::path>& files) {
        std::vector<std::string> uris;
        for (const auto& f : files) {
            gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
            uris.emplace_back(uri);
            g_free(uri);
        }
        shell::Shell* sh = app_.shell();
        shell::on_main([sh, uris] {
            const auto rect = sh->window_rect("wisp");
            if (rect && sh->is_visible("wisp") == true) {
                sh->receive_drop_for_test("wisp", uris, rect->width / 2.0, rect->height / 2.0);
            }
        });
    }

private:
    App& app_;
};

void tidy_and_undo(App& app, const fs::path& inbox, const fs::path& main_folder) {
    Driver d(app);
    ASSERT_TRUE(norvik::test::wait_until([&] { return d.state() != nullptr; }, norvik::test::kStartLimit));
    const std::map<fs::path, std::string> originals{
        {inbox / "verbale riunione.txt", "Verbale della riunione del 3 maggio 2024: approvato il bilancio."},
        {inbox / "note viaggio.md", "# Viaggio a Torino\nTreno il 12 giugno 2024, albergo prenotato."}};
    std::vector<fs::path> files;
    for (const auto& [path, text] : originals) {
        norvik::test::write_file(path, text);
        files.push_back(path);
    }

    // The pet page listens for drops once its module has run to the end
    // (importing it again waits for that); then one drop, as a user makes it.
    ASSERT_TRUE(d.wait_in_page("wisp", "await import(document.querySelector('script[type=module]').src); return true;",
                               norvik::test::kStartLimit));
    // The pet shows once the start-up task has run; a drop before that
    // reaches no one, so it is made again after a long pause.
    const auto reading_began = [&] {
        return d.state()->tidy.pet.is_reading() || app.shell()->is_open("preview") || d.pending().has_value();
    };
    ASSERT_TRUE(norvik::test::wait_until([&] {
        d.drop_on_pet(files);
        return norvik::test::wait_until(reading_began, 30s);
    }, norvik::test::kStartLimit));

    // The batch in the preview, every row there and the confirm button live.
    ASSERT_TRUE(norvik::test::wait_until([&] { return d.pending().has_value(); }, kModelLimit));
    const auto batch = d.pending();
    ASSERT_EQ(batch->items.size(), 2u);
    ASSERT_TRUE(d.wait_in_page("preview", "const b = document.querySelector('.foot-row .button.primary');"
                                          "return document.querySelectorAll('.files > li').length === 2 && !!b && !b.disabled;"))
        << d.eval("preview", "return document.body.innerText;");
    EXPECT_EQ(d.eval("preview", "return document.getElementById('title').textContent;"), "Anteprima del riordino");

    ASSERT_EQ(d.eval("preview", "document.querySelector('.foot-row .button.primary').click(); return true;"), json(true));
    // The run is over when the batch is no longer pending: it is let go only
    // after the files are recorded and the originals removed. The preview
    // shows the outcome and then closes itself, so it is no witness.
    ASSERT_TRUE(norvik::test::wait_until([&] { return !d.pending().has_value(); }, kPageLimit))
        << d.eval("preview", "return document.body.innerText;");

    // Moved into the batch's category folder under the main folder, each
    // file whole, each recorded; the originals are gone.
    const auto stored = d.run(call_archive(app.runtime(), d.state()->store, [](Store& s) { return s.last_operation(); }));
    ASSERT_TRUE(stored && *stored);
    const Operation& op = **stored;
    EXPECT_EQ(op.kind, OperationKind::move);
    EXPECT_EQ(op.category, batch->category);
    EXPECT_EQ(op.dest_dir, fs::path(batch->destination_dir));
    EXPECT_TRUE(op.dest_dir.string().starts_with(main_folder.string() + "/")) << op.dest_dir;
    ASSERT_EQ(op.documents.size(), 2u);
    for (const auto& doc : op.documents) {
        ASSERT_TRUE(originals.contains(doc.source_path)) << doc.source_path;
        EXPECT_EQ(doc.path.parent_path(), op.dest_dir);
        EXPECT_EQ(norvik::test::read_file(doc.path), originals.at(doc.source_path)) << doc.path;
        EXPECT_FALSE(fs::exists(doc.source_path)) << doc.source_path;
        EXPECT_EQ(doc.category, batch->category);
    }

    // The menu's undo asks first; the question window's button answers.
    auto undo = asio::co_spawn(app.runtime().executor(), organizer::undo_last_from_menu(d.state()->tidy), asio::use_future);
    ASSERT_TRUE(d.wait_in_page("ask", "return document.querySelectorAll('.card .actions button').length === 2;"));
    EXPECT_NE(d.eval("ask", "return document.getElementById('ask-text').textContent;").get<std::string>().find(
                  "Annullo il riordino di 2 file"),
              std::string::npos);
    // The answer closes the window: the click comes just after the script's
    // own reply, which would otherwise go with the window.
    ASSERT_EQ(d.eval("ask", "const b = document.querySelector('.card .actions button.primary');"
                            "setTimeout(() => b.click(), 100); return true;"),
              json(true));
    ASSERT_EQ(undo.wait_for(kPageLimit), std::future_status::ready);
    undo.get();

    // Every file back where it was, nothing left in the category folder, and
    // nothing left to undo.
    for (const auto& [path, text] : originals) EXPECT_EQ(norvik::test::read_file(path), text) << path;
    for (const auto& doc : op.documents) EXPECT_FALSE(fs::exists(doc.path)) << doc.path;
    const auto after = d.run(call_archive(app.runtime(), d.state()->store, [](Store& s) { return s.last_operation(); }));
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

// The program assembled as its executable assembles it, for a prepared user
// in `t`, with `drive` run on a thread of its own until it returns; then the
// program exits and ends cleanly.
using Drive = std::function<void(App&, const fs::path& home)>;
void run_on_display(const fs::path& t, const Drive& drive) {
    ASSERT_TRUE(fs::exists(norvik::test::llama_server_binary())) << "binaries/llama-server is missing";
    const fs::path home = t / "home";
    prepare_user(home, home / "Riordinati");
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path executable = program_folder(t / "opt");
    // A session bus of its own, so nothing is started on the display's.
    const fs::path bus_socket = t / "bus";
    norvik::test::ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus_socket.string()});
    ASSERT_TRUE(norvik::test::wait_until([&] { return norvik::test::bus_listening(bus_socket); }, 60s)) << bus.stderr_text();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus_socket.string()).c_str(), 1);

    const auto config = shell::build_app_context(shell::program_assets());
    StartupContext ctx;
    auto built = build_application(ctx, config, {executable.string()});
    ASSERT_TRUE(built) << built.error();
    ASSERT_FALSE(built->handed_over);
    App& app = *built->app;

    std::thread driver;
    const int code = app.run(
        [&](App& a) {
            start_application(a, std::move(ctx), executable, std::nullopt);
            driver = std::thread([&a, &drive, home] {
                try {
                    drive(a, home);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
                a.request_exit(0);
            });
        },
        end_application);
    if (driver.joinable()) driver.join();
    bus.signal(SIGTERM);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(norvik::test::log_contains(home / ".local/share/com.quarnet.norvik/logs/norvik.log", "Norvik chiusa"));
}

TEST(TidyOnDisplay, DroppedFilesAreTidiedIntoTheirFolderAndTheUndoPutsThemBack) {
    norvik::test::TempDir t{"norvik-tidy-gui"};
    run_on_display(t.path(), [](App& app, const fs::path& home) {
        tidy_and_undo(app, home / "Documenti/da riordinare", home / "Riordinati");
    });
}

// What the bubble page shows: its text, mood and the progress bar's percent.
struct Shown {
    std::string text;
    std::string mood;
    int percent = -1;  // none shown
};

std::optional<Shown> bubble_shows(Driver& d) {
    const json got = d.eval("bubble", "const b = document.querySelector('.bubble');"
                                      "if (!b || !b.classList.contains('show')) return null;"
                                      "const p = b.querySelector('.progress').getAttribute('aria-valuenow');"
                                      "return {text: b.querySelector('.sr-only').textContent, mood: b.dataset.mood,"
                                      "        percent: p === null ? -1 : Number(p)};");
    if (!got.is_object()) return std::nullopt;
    return Shown{got["text"], got["mood"], got["percent"]};
}

// A slow model, held by the test as a long answer would hold it: the
// reading's progress bar moves while it waits, a question asked meanwhile
// says in the bubble that it waits for the reading and keeps the bubble;
// once the model is free the question ends with a visible answer and the
// reading reaches its preview.
void read_and_ask_meanwhile(App& app, const fs::path& home) {
    Driver d(app);
    ASSERT_TRUE(norvik::test::wait_until([&] { return d.state() != nullptr; }, norvik::test::kStartLimit));
    const auto chat = app.states().find<chat::ChatApp>();
    ASSERT_TRUE(chat);
    const fs::path file = home / "Documenti/da riordinare/verbale riunione.txt";
    norvik::test::write_file(file, "Verbale della riunione del 3 maggio 2024: approvato il bilancio.");
    auto held = std::make_unique<ModelUse>(d.run(ModelUse::begin(d.state()->llm, false)));

    ASSERT_TRUE(d.wait_in_page("wisp", "await import(document.querySelector('script[type=module]').src); return true;",
                               norvik::test::kStartLimit));
    ASSERT_TRUE(norvik::test::wait_until([&] {
        d.drop_on_pet({file});
        return norvik::test::wait_until([&] { return d.state()->tidy.pet.is_reading(); }, 30s);
    }, norvik::test::kStartLimit));

    // The bar moves, by the time spent on the file, while the model is held.
    const auto reading_at = [&](int above) {
        const auto shown = bubble_shows(d);
        return shown && shown->text == "Leggo verbale riunione.txt…" && shown->mood == "progress" &&
               shown->percent > above;
    };
    ASSERT_TRUE(norvik::test::wait_until([&] { return reading_at(0); }, kPageLimit))
        << d.eval("bubble", "return document.body.innerText;");
    const int first = bubble_shows(d)->percent;
    ASSERT_TRUE(norvik::test::wait_until([&] { return reading_at(first); }, kPageLimit))
        << "the bar stays at " << first << "%";
    EXPECT_LT(bubble_shows(d)->percent, 100);

    // A question meanwhile: the bubble says why it waits, and keeps saying
    // it while the reading's line goes on moving behind it.
    const auto turn = chat::chat_send(chat, "ciao come stai?");
    ASSERT_TRUE(turn) << turn.error();
    const auto waits = [&] {
        const auto shown = bubble_shows(d);
        return shown && shown->text == "Un attimo, sto ancora leggendo!";
    };
    ASSERT_TRUE(norvik::test::wait_until(waits, kPageLimit)) << d.eval("bubble", "return document.body.innerText;");
    const fs::path log = home / ".local/share/com.quarnet.norvik/logs/norvik.log";
    EXPECT_TRUE(norvik::test::wait_until(
        [&] { return norvik::test::log_contains(log, "aspetta il modello: Un attimo, sto ancora leggendo!"); }, 60s));
    EXPECT_TRUE(d.state()->tidy.pet.is_reading());
    EXPECT_TRUE(waits()) << "the reading's line covered the question";

    // The model free: the turn ends with an answer or an error, never "…" alone.
    held.reset();
    ASSERT_TRUE(norvik::test::wait_until(
        [&] {
            std::lock_guard lock(chat->conversation.mutex);
            return chat->conversation.last_finished_turn == *turn;
        },
        kModelLimit));
    ASSERT_TRUE(norvik::test::wait_until([&] { return d.pending().has_value(); }, kModelLimit));
    EXPECT_EQ(d.pending()->items.size(), 1u);
}

TEST(TidyOnDisplay, AReadingShowsItsProgressMovingAndAQuestionMeanwhileSaysItWaits) {
    norvik::test::TempDir t{"norvik-wait-gui"};
    run_on_display(t.path(), [](App& app, const fs::path& home) {
        read_and_ask_meanwhile(app, home);
    });
}

}  // namespace
}  // namespace norvik::app
