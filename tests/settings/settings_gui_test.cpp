// The real settings page in the real shell on the test display: a pending
// edit is saved when the user closes the window, and the folder picker is
// the system's own chooser, answered on the main thread.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "app/settings/settings_wiring.h"
#include "core/language.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/menu/tool_windows.h"
#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "shell/dialogs.h"
#include "shell/gui_support.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class SettingsGui : public test::ShellFixture {
protected:
    void SetUp() override {
        test::ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        file = tmp->path() / "config.json";
        ASSERT_TRUE(save_config(file, default_config()));
        store = std::make_unique<SettingsStore>(file, default_config());
        auto services = std::make_shared<app::SettingsServices>();
        services->page = std::make_unique<SettingsContext>(*runtime, *store);
        services->page->data_dir = tmp->path();
        services->page->version = "0.1.0";
        services->page->neighbours = SettingsNeighbours{}.with_fallbacks();
        services->page->neighbours.pick_folder_dialog = [](std::string title, std::function<void(FolderChoice)> done) {
            shell::pick_folder(std::move(title), std::move(done));
        };
        services->page->ocr_installed = [] { return std::vector<std::string>{"it"}; };
        services->page->downloads_dir = [] { return std::optional<fs::path>{}; };
        services->page->system_language = [] { return Language::it; };
        services->page->is_directory = [](const fs::path& p) { return fs::is_directory(p); };
        services->page->on_network_mount = [](const fs::path&) { return false; };
        services->page->model_ready = [] { return true; };
        services->page->ensure_model_download = [] {};
        states.manage(services);
        app::register_settings_commands(*table);
        table->set_app_state_ready([] { return true; });
        auto decl = desktop::window_decl_of(desktop::tool_window_plan(desktop::MenuAction::Settings));
        decl.visible = true;
        ASSERT_TRUE(shell->open_window(decl));
        hold_the_first_close_for_the_flush();
        ASSERT_TRUE(wait_in_page("settings", "return !!document.querySelector('#tab-organize[aria-selected=\"true\"]');", 60s))
            << "the settings page never showed its tabs: "
            << try_eval("settings", "return document.body ? document.body.innerText : 'no body';").value_or("?");
    }
    void TearDown() override {
        test::ShellFixture::TearDown();
        store.reset();
    }
    // The close as the desktop holds it: the first request runs the page's
    // flush, and the window goes once the page answered.
    void hold_the_first_close_for_the_flush() {
        auto flushing = std::make_shared<bool>(false);
        ASSERT_TRUE(shell->set_close_handler("settings", [this, flushing] {
            if (*flushing) return true;
            *flushing = true;
            shell->call_page_hook("settings", "__wispFlush",
                                  [this](std::expected<bool, std::string>) { shell->request_close("settings"); });
            return false;
        }));
    }
    fs::path file;
    std::unique_ptr<SettingsStore> store;
};

// The page's preloads are the modules its imports use: each embedded file is
// fetched once (each preloaded module twice, 21 requests instead of 13, while
// the engine kept no memory cache).
TEST_F(SettingsGui, EachFileOfThePageIsFetchedOnce) {
    ASSERT_TRUE(wait_in_page("settings", "return document.readyState === 'complete';"));
    const auto& served = shell->served_for_test();
    unsigned total = 0;
    for (const auto& [key, times] : served) {
        total += times;
        EXPECT_EQ(times, 1u) << key;
    }
    const auto* preloaded = config.assets.find_module("settings-frame.js");
    ASSERT_TRUE(preloaded);
    EXPECT_TRUE(served.contains(preloaded->key)) << "the preloaded modules were served";
    RecordProperty("richieste", static_cast<int>(total));
}

TEST_F(SettingsGui, APendingEditIsSavedWhenTheUserClosesTheWindow) {
    const std::string folder = (tmp->path() / "Riordinati").string();
    const std::string before = test::read_file(file);
    // The page's 900 ms pause after typing never ends here, however slow the
    // machine: only the flush on closing can save the edit.
    eval("settings",
         "const later = window.setTimeout;"
         "window.setTimeout = (fn, ms, ...rest) => (ms >= 900 ? 0 : later(fn, ms, ...rest));"
         "const f = document.querySelector('#dest-root'); f.focus(); f.value = folder;"
         "f.dispatchEvent(new Event('input', { bubbles: true })); return 1;",
         {{"folder", folder}});
    EXPECT_EQ(eval("settings", "return document.querySelector('.status').textContent;"), "Le modifiche si salvano da sole.");
    ASSERT_EQ(test::read_file(file), before);
    GtkWindow* window = nullptr;
    ASSERT_TRUE(test::pump_until([&] { return (window = test::shown_window_titled("Impostazioni – Norvik")) != nullptr; }, 20s));
    gtk_window_close(window);  // the window manager's close: a delete request
    ASSERT_TRUE(test::pump_until([&] { return !shell->has_window("settings"); }, 60s));
    const Config saved = *deserialize_config(test::read_file(file));
    ASSERT_TRUE(saved.organizer.destination_root);
    EXPECT_EQ(*saved.organizer.destination_root, fs::path(folder));
    EXPECT_EQ(store->current(), saved);
}

// The page's Browse button asks the system's own folder chooser; a chosen
// folder fills the field and is saved at once, a cancelled one changes nothing.
TEST_F(SettingsGui, BrowseAsksTheSystemsFolderChooserAndSavesTheChoice) {
    const fs::path chosen = tmp->path() / "Scelta";
    fs::create_directories(chosen);
    const std::string browse = "document.querySelector('[aria-label=\"Sfoglia: scegli la cartella principale\"]')";
    const auto click_browse = [&] { eval("settings", browse + ".click(); return 1;"); };
    const auto dialog = [&] {
        GtkWindow* d = nullptr;
        EXPECT_TRUE(test::pump_until([&] { return (d = test::shown_window_titled("Scegli una cartella")) != nullptr; }, 30s));
        return d;
    };
    const auto saved_root = [&]() -> std::optional<fs::path> {
        const auto on_disk = deserialize_config(test::read_file(file));
        return on_disk ? on_disk->organizer.destination_root : std::nullopt;
    };

    click_browse();
    GtkWindow* d = dialog();
    ASSERT_TRUE(d);
    ASSERT_TRUE(GTK_IS_FILE_CHOOSER(d));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(wait_in_page("settings", "return " + browse + ".disabled;", 10s)) << "Browse waits for the chooser";
    ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), chosen.c_str()));
    test::pump_until([&] {
        g_autofree char* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        return now && chosen == now;
    }, 10s);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(test::pump_until([&] { return saved_root() == chosen; }, 60s)) << "the choice is saved at once";
    EXPECT_EQ(eval("settings", "return document.querySelector('#dest-root').value;"), chosen.string());
    EXPECT_TRUE(wait_in_page("settings",
                             "return !" + browse + ".disabled && document.activeElement.id === 'dest-root' && "
                             "document.querySelector('.status').textContent === 'Salvato.';",
                             30s));

    // Cancelled: the page hears null, the field and the saved folder stay.
    eval("settings", "document.querySelector('.status').textContent = ''; return 1;");
    click_browse();
    d = dialog();
    ASSERT_TRUE(d);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(wait_in_page("settings", "return !" + browse + ".disabled;", 30s));
    EXPECT_EQ(eval("settings", "return [document.querySelector('#dest-root').value, document.querySelector('.status').textContent];"),
              (json{chosen.string(), ""}));
    EXPECT_EQ(saved_root(), chosen);
}

// The shortcut capture with the real keyboard of the display, as the web view
// reports it: the Windows key comes as a key of its own and as no modifier of
// the keys pressed with it.
TEST_F(SettingsGui, TheShortcutCaptureTakesTheKeysOfTheRealKeyboard) {
    GtkWindow* window = nullptr;
    ASSERT_TRUE(test::pump_until([&] { return (window = test::shown_window_titled("Impostazioni – Norvik")) != nullptr; }, 20s));
    gtk_window_present(window);
    ASSERT_TRUE(test::pump_until([&] { return gtk_window_is_active(window); }, 20s));
    const auto saved_keys = [&] {
        const auto on_disk = deserialize_config(test::read_file(file));
        return on_disk ? on_disk->shortcut.keys : std::string();
    };
    const auto capture = [&](const std::string& keys, const std::string& expected) {
        // The tab's code comes when the tab is first shown: its field is
        // focused once it is there.
        eval("settings", "document.querySelector('#tab-pause').click(); return 1;");
        ASSERT_TRUE(wait_in_page("settings",
                                 "const f = document.querySelector('#shortcut-keys'); if (f) f.focus();"
                                 " return document.activeElement.id === 'shortcut-keys';",
                                 10s));
        ASSERT_EQ(test::run_pumping({"xdotool", "key", "--clearmodifiers", keys}), 0);
        EXPECT_TRUE(test::pump_until([&] { return saved_keys() == expected; }, 30s)) << keys << ": " << saved_keys();
    };
    capture("ctrl+alt+k", "Ctrl+Alt+K");
    capture("super+j", "Super+J");
    EXPECT_EQ(eval("settings", "return document.querySelector('#shortcut-keys').value;"), "Super+J");
}

// Offline, "Riprova" under the model in use starts its download, which fails
// at once: the tab is drawn again twice, and the row, its new error and the
// button stay where the user was looking, in a window that scrolls; the page
// does not move, neither pulled up by the shorter tab drawn meanwhile nor
// pushed to show the rest of the row.
TEST_F(SettingsGui, AfterRetryTheModelInUseStaysInView) {
    const std::string offline =
        "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
    const auto report = [&](bool downloading, bool failed) {
        json small = {{"id", "ministral-3b"}, {"label", "Ministral 3 3B"}, {"size", 2147023008}, {"license", "Apache-2.0"},
                      {"present", false}, {"active", true}, {"recommended", true}, {"blocked", nullptr}, {"partial", 0},
                      {"needed_space", 2356738208}, {"last_error", failed ? json(offline) : json(nullptr)}};
        json large = {{"id", "ministral-8b"}, {"label", "Ministral 3 8B"}, {"size", 5198911904}, {"license", "Apache-2.0"},
                      {"present", false}, {"active", false}, {"recommended", false}, {"blocked", nullptr}, {"partial", 0},
                      {"needed_space", 5408627104}, {"last_error", nullptr}};
        json download = downloading ? json{{"id", "ministral-3b"}, {"done", 0}, {"total", 2147023008}, {"eta_secs", nullptr},
                                           {"speed_bps", nullptr}, {"retrying", false}}
                                    : json(nullptr);
        return json{{"mem", {{"total_ram", 17179869184}, {"available_ram", 9663676416}, {"gpu", nullptr}}},
                    {"gpu_off", false}, {"portable", false}, {"file_system", "ext4"}, {"free_space", 128849018880},
                    {"recommended", "ministral-3b"}, {"reason", nullptr}, {"low_ram", false}, {"allow_low_ram", false},
                    {"custom_model", false}, {"download", download}, {"models", {small, large}}};
    };
    // The page may still ask while the test ends: the answers live with the call.
    stand_in = [failed = report(false, true), started = report(true, false)](
                   const commands::PageCall& call) -> std::optional<commands::CommandResult> {
        if (call.name == "get_hardware") return failed;
        // The download starts, and fails at once: the next report says so.
        if (call.name == "set_model") return started;
        return std::nullopt;
    };
    GtkWindow* window = nullptr;
    ASSERT_TRUE(test::pump_until([&] { return (window = test::shown_window_titled("Impostazioni – Norvik")) != nullptr; }, 20s));
    gtk_window_resize(window, 1, 1);  // as small as it goes
    eval("settings", "document.querySelector('#tab-model').click(); return 1;");
    const std::string retry = "document.querySelector('[data-action=\"ministral-3b:download\"]')";
    ASSERT_TRUE(wait_in_page("settings", "return !!" + retry + ";", 30s));
    ASSERT_TRUE(wait_in_page("settings", "const c = document.querySelector('.content'); c.scrollTop = c.scrollHeight; "
                                         "return c.scrollHeight > c.clientHeight && c.scrollTop > 0;", 30s))
        << "the tab needs scrolling in the window";
    // In a window this small the row may be taller than what shows of it.
    const auto before = eval("settings", "return document.querySelector('.content').scrollTop;");
    eval("settings", retry + ".click(); return 1;");
    // Drawn with the download under way, then again with its failure.
    ASSERT_TRUE(wait_in_page("settings", "return !!document.querySelector('#panel-model progress');", 30s));
    ASSERT_TRUE(wait_in_page("settings", "return !document.querySelector('#panel-model progress') && !!" + retry + ";", 30s));
    const auto seen = eval("settings", "const c = document.querySelector('.content').getBoundingClientRect(); "
                                       "const inside = (e) => { const r = e.getBoundingClientRect(); "
                                       "return r.top >= c.top && r.bottom <= c.bottom; }; "
                                       "const row = document.querySelector('#panel-model .models li.active'); "
                                       "return [inside([...row.querySelectorAll('.note-warn')].at(-1)), inside(" + retry + ")];");
    EXPECT_EQ(seen, json({true, true})) << "the new error, then the button";
    // The page is where the user had it, not where the shorter tab pulled it.
    EXPECT_EQ(eval("settings", "return document.querySelector('.content').scrollTop;"), before);
}

}  // namespace
}  // namespace norvik
