// A whole demo tidy-up in the real program on the test display, with the real
// llama-server and the tiny model: one sample document dropped on the pet as
// a file manager drops it, the pending batch confirmed in the preview window,
// the copy in its category folder of the demo's own destination and its row
// in the demo archive, beside the seeded reminders and notes. The user's own
// settings, archive, models and folders stay exactly as they were.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>

#include "app/demo/demo_documents.h"
#include "app/demo/demo_setup.h"
#include "app/program_on_display.h"
#include "app/run_support.h"
#include "app/stand_in_file_manager.h"
#include "app/xdnd_drop.h"
#include "core/model_catalogue.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::command_output;
using test::install_program;


// What a change to the tree under `root` would alter: each entry's kind,
// size and time, and the content of the small files. The entries named in
// `skip` (relative to `root`) are left out with everything below them.
std::map<std::string, std::string> tree_state(const fs::path& root, const std::vector<std::string>& skip = {}) {
    std::map<std::string, std::string> state;
    if (!fs::exists(root)) return state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        const auto st = it->symlink_status();
        std::string value = std::to_string(static_cast<int>(st.type()));
        if (fs::is_regular_file(st)) {
            value += " " + std::to_string(it->file_size()) + " " +
                     std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
            if (it->file_size() < 65536) value += " " + test::read_file(it->path());
        }
        state[name] = value;
    }
    return state;
}

// Rows of a query on the demo archive, each row's columns joined by '|'.
std::vector<std::string> rows(const fs::path& db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return {"cannot open " + db.string()};
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return {sqlite3_errmsg(conn.get())};
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (c > 0) row += '|';
            const auto* text = sqlite3_column_text(stmt, c);
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

// One demo run: how it is switched on on an Italian system, and what its
// language names.
struct DemoCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> demo_variable;  // NORVIK_DEMO
    const char* root;
    const char* drop;
    const char* main_folder;
    const char* invoice;
    std::vector<std::string> reminders;  // time, text and origin, in order
    std::vector<std::string> notes;
};

const DemoCase kCases[] = {
    {"Italian, from the argument",
     {"--demo=it"},
     "en",
     "Documenti",
     "Da riordinare",
     "Riordinati",
     "fattura_0187.pdf",
     {"18:30|Riunione di condominio|manual", "-|Pagare la fattura dello Studio Matitarossa|manual",
      "-|Bolletta della luce Lucefinta|manual", "-|Rinnovo polizza auto Scudo Immaginario Assicurazioni|manual"},
     {"Comprare il toner per la stampante", "Idee regalo per Luca: un libro di fotografia",
      "Chiedere a Ottavio il verbale del condominio"}},
    {"English, from the environment",
     {},
     " EN ",
     "Documents",
     "To tidy up",
     "Organized",
     "invoice_0187.pdf",
     {"18:30|Residents' meeting|manual", "-|Pay the Pencilbox invoice|manual", "-|Brightspark electricity bill|manual",
      "-|Imaginary Shield car insurance renewal|manual"},
     {"Buy toner for the printer", "Gift ideas for Ciara: a photography book",
      "Ask Declan for the residents' meeting minutes"}},
};

void tidy_one_demo_document(const std::string& display, const DemoCase& c) {
    test::TempDir t{"norvik-demo-tidy"};
    test::FileManagerBus file_manager(t / "bus");
    ASSERT_TRUE(file_manager.ready(60s)) << file_manager.daemon_errors();
    const fs::path exe = install_program(t / "opt");
    const fs::path home = t / "home";
    auto env = test::fresh_user(home, "it_IT.UTF-8", display);
    env["DBUS_SESSION_BUS_ADDRESS"] = file_manager.address();

    // The user's own: settings that point the tidy-ups elsewhere, an archive,
    // the model downloaded earlier (the tiny one, at the size of the small
    // model the catalogue names), and folders with documents in them.
    const fs::path user_data = home / ".local/share/com.quarnet.norvik";
    const fs::path model = user_data / "models" / std::string(kSmallModel.file_name);
    fs::create_directories(model.parent_path());
    test::ChildProcess writer({test::required_env("NORVIK_MAKE_TINY_MODEL"), model.string()});
    ASSERT_EQ(writer.wait(60s), 0) << writer.stderr_text();
    fs::resize_file(model, kSmallModel.size);
    test::write_file(user_data / "config.json",
                     R"({"organizer": {"destination_root": ")" + (home / "Archivio").string() + R"("}})" "\n");
    test::write_file(user_data / "norvik.db", "the user's own archive");
    test::write_file(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Scrivania\"\n"
                                                      "XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
                                                      "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n");
    for (const char* folder : {"Scrivania", "Documenti", "Scaricati"}) {
        test::write_file(home / folder / "fattura_0187.pdf", std::string("mine, in ") + folder);
    }
    // The user's folder opener: it notes what it is asked to open.
    const fs::path opened = test::install_folder_opener(home, t.path());
    // The whole home but the private runtime folder (where the demo folder
    // lies) and the caches, which the graphics driver fills on its own.
    const std::vector<std::string> not_the_users{"run", ".cache"};
    const auto users_before = tree_state(home, not_the_users);

    env["NORVIK_DEMO"] = c.demo_variable;
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto started_on = app::local_today();
    test::ChildProcess p(argv, env);
    const fs::path demo = home / "run" / ("norvik-" + std::to_string(::getuid())) / "Norvik-demo";
    const fs::path data = demo / "data";
    const fs::path root = data / c.root;
    const fs::path drop = root / c.drop;
    const fs::path log = data / "logs/norvik.log";
    // The greeting shows the drop folder.
    ASSERT_TRUE(test::wait_until([&] { return !file_manager.shown().empty(); }, test::kStartLimit))
        << p.stderr_text() << test::read_file(log);

    // The invoice, handed over as a drop from a file manager. The pet's page
    // hears drops once it has loaded; a drop before that goes unheard, and
    // is made again as a user would.
    const fs::path invoice = drop / c.invoice;
    ASSERT_TRUE(fs::is_regular_file(invoice)) << test::read_file(log);
    const std::string invoice_bytes = test::read_file(invoice);
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "[webview:zirla] zirla (avvio)"); },
                                 test::kStartLimit))
        << test::read_file(log);
    const auto dropped = test::drop_on_pet(display, p.pid(), {invoice}, log, test::kStartLimit);
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << test::read_file(log);

    // The pending batch in the preview window, confirmed with its shortcut
    // once the page has it (earlier presses find nothing to confirm).
    const auto preview = [&] { return test::norvik_window_of(display, p.pid(), 600, 520); };
    ASSERT_TRUE(test::wait_until([&] { return preview().has_value(); }, test::kTidyLimit)) << test::read_file(log);
    // An activation the window manager never grants must not hold the test.
    const std::string xdo = "DISPLAY=" + display + " timeout 30 xdotool ";
    ASSERT_TRUE(test::wait_until(
        [&] {
            if (const auto w = preview()) {
                command_output(xdo + "windowactivate --sync " + std::to_string(*w) + " key --clearmodifiers ctrl+Return");
            }
            return test::wait_until([&] { return test::log_contains(log, "riordino (copy) in "); }, 5s);
        },
        test::kTidyLimit))
        << test::read_file(log);

    // The copy lies in a category folder of the demo's own main folder, and
    // that folder is what the user's opener was asked to show.
    const fs::path main_folder = root / c.main_folder;
    std::vector<fs::path> tidied;
    if (fs::exists(main_folder)) {
        for (const auto& e : fs::recursive_directory_iterator(main_folder)) {
            if (e.is_regular_file()) tidied.push_back(e.path());
        }
    }
    ASSERT_EQ(tidied.size(), 1u) << test::read_file(log);
    const fs::path copy = tidied.front();
    EXPECT_EQ(copy.parent_path().parent_path(), main_folder) << copy;
    EXPECT_EQ(test::read_file(copy), invoice_bytes);
    EXPECT_EQ(test::read_file(invoice), invoice_bytes);  // a copy: the sample stays to be dropped again
    // The opener's line is whole once its newline is written: the file
    // itself appears a moment before.
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(opened).ends_with('\n'); }, 60s));
    EXPECT_EQ(test::read_file(opened), copy.parent_path().string() + "\n");

    // The model server of this run wrote its log into the demo folder.
    EXPECT_GT(fs::file_size(data / "logs/llama-server.log"), 0u);

    p.signal(SIGTERM);
    ASSERT_EQ(p.wait(test::kStartLimit), 0) << p.stderr_text();
    EXPECT_TRUE(test::log_contains(log, "Norvik chiusa"));

    // The demo archive: the tidied document's row under its operation, and
    // the seeded reminders and notes, dated from the day of the start.
    const fs::path db = data / "norvik.db";
    EXPECT_EQ(rows(db, "SELECT d.dest_name, d.sha256, d.category = o.category, o.dest_dir, o.kind, d.source_path "
                       "FROM documents d JOIN operations o ON o.id = d.operation_id"),
              std::vector<std::string>{copy.filename().string() + "|" + test::sha256_of(copy) + "|1|" +
                                       copy.parent_path().string() + "|copy|" + invoice.string()});
    const auto reminders = rows(db, "SELECT due_date, IFNULL(due_time, '-'), text, origin FROM reminders ORDER BY id");
    ASSERT_EQ(reminders.size(), c.reminders.size());
    for (std::size_t i = 0; i < reminders.size(); ++i) EXPECT_EQ(reminders[i].substr(11), c.reminders[i]);
    // The day of the start: the run may have crossed midnight.
    const auto seeded_on = [&](std::chrono::year_month_day d) {
        const int days[] = {3, 5, 9, 20};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!reminders[i].starts_with(app::demo_iso_date(d, days[i]))) return false;
        }
        return true;
    };
    EXPECT_TRUE(seeded_on(started_on) || seeded_on(app::local_today())) << reminders[0];
    EXPECT_EQ(rows(db, "SELECT text FROM notes ORDER BY id"), c.notes);

    // Nothing of the user's changed, no tidy-up went to the folder the
    // user's settings name, and the only cache is the graphics driver's.
    EXPECT_EQ(tree_state(home, not_the_users), users_before);
    EXPECT_FALSE(fs::exists(home / "Archivio"));
    if (fs::exists(home / ".cache")) {
        for (const auto& e : fs::directory_iterator(home / ".cache")) {
            EXPECT_EQ(e.path().filename(), "mesa_shader_cache");
        }
    }
}

TEST(DemoTidyOnDisplay, TidiesASampleDocumentIntoTheDemosOwnFoldersAndLeavesTheUsersAlone) {
    const std::string display = test::test_display();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        tidy_one_demo_document(display, c);
    }
}

}  // namespace
}  // namespace norvik
