// The settings page and the desktop integration joined as a run joins them,
// in the real shell on the test display: Do not disturb and the UI language
// saved from the page reach the tray, and the settings window opened from
// the menu saves a pending edit when the user closes it.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "app/desktop/desktop_neighbours.h"
#include "app/settings/settings_wiring.h"
#include "core/language.h"
#include "desktop/desktop_app.h"
#include "desktop/host/desktop_host.h"
#include "desktop/menu/tool_windows.h"
#include "pet/window/pet_runtime.h"
#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "shell/gui_support.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class DesktopSettingsGui : public test::ShellFixture {
protected:
    void SetUp() override {
        test::ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        file = tmp->path() / "config.json";
        ASSERT_TRUE(save_config(file, default_config()));
        store = std::make_unique<SettingsStore>(file, default_config());

        // The pet without windows: its state, Do not disturb and voice.
        cell = std::make_shared<pet::PetStateCell>();
        pet_runtime = std::make_shared<pet::PetRuntime>(nullptr, *cell, [] { return default_pet_config(); });
        states.manage(cell);
        states.manage(std::shared_ptr<pet::PetApp>(pet_runtime, &pet_runtime->app()));

        desktop = std::make_shared<desktop::DesktopApp>(*runtime, clock, [](std::function<void()> fn) {
            shell::on_main(std::move(fn));
        });
        desktop->settings = [this] { return store->current(); };
        wire_desktop_services(*desktop, states);
        host = std::make_unique<desktop::DesktopHost>(*shell, desktop);
        host->start(tmp->path() / "icons");
        ASSERT_TRUE(desktop->tray()) << "no tray menu";
        states.manage(desktop);

        SettingsNeighbours neighbours;
        wire_settings_to_desktop(neighbours, states);
        auto services = std::make_shared<SettingsServices>();
        services->page = std::make_unique<SettingsContext>(*runtime, *store);
        services->page->data_dir = tmp->path();
        services->page->neighbours = neighbours.with_fallbacks();
        states.manage(services);
        register_settings_commands(*table);
        table->set_app_state_ready([] { return true; });
    }
    void TearDown() override {
        if (host) host->stop();
        test::ShellFixture::TearDown();
        host.reset();
        store.reset();
    }

    // The settings window as the menu opens it, its page ready.
    void open_settings_from_the_menu() {
        runtime->spawn(desktop::open_tool_window(desktop, desktop::MenuAction::Settings));
        ASSERT_TRUE(test::pump_until([&] { return shell->has_window("settings"); }, 60s));
        ASSERT_TRUE(wait_in_page("settings", "return !!document.querySelector('#tab-organize[aria-selected=\"true\"]');",
                                 60s))
            << try_eval("settings", "return document.body ? document.body.innerText : 'no body';").value_or("?");
    }

    // The tray item `id` as the tray shows it now.
    std::shared_ptr<platform::MenuItem> tray_item(const std::string& id) {
        const auto items = desktop->tray()->menu->items();
        if (!items) return nullptr;
        for (const auto& i : *items) {
            if (i->id() == id) return i;
        }
        return nullptr;
    }

    // A command called from the settings page: {"ok": v} or {"err": text}.
    json settings_call(const std::string& name, const json& args = json::object()) {
        return eval("settings",
                    "return window.__NORVIK_SHELL__.invoke(name, JSON.parse(args))"
                    ".then((v) => ({ ok: v }), (e) => ({ err: String(e) }));",
                    {{"name", name}, {"args", args.dump()}});
    }

    // Saves the page's values with `change` applied, as the page does.
    json save_from_page(const std::function<void(json&)>& change) {
        json view = settings_call("get_settings");
        EXPECT_TRUE(view.contains("ok")) << view.dump();
        json values = view["ok"]["values"];
        change(values);
        return settings_call("save_settings", {{"values", values}, {"moveConfirmed", false}});
    }

    fs::path file;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<pet::PetStateCell> cell;
    std::shared_ptr<pet::PetRuntime> pet_runtime;
    desktop::SystemDesktopClock clock;
    std::shared_ptr<desktop::DesktopApp> desktop;
    std::unique_ptr<desktop::DesktopHost> host;
};

TEST_F(DesktopSettingsGui, DoNotDisturbAndTheLanguageSavedFromThePageReachTheTray) {
    open_settings_from_the_menu();
    ASSERT_FALSE(desktop->tray()->dnd->checked());

    const json on = save_from_page([](json& v) { v["dnd"] = true; });
    ASSERT_TRUE(on.contains("ok")) << on.dump();
    EXPECT_TRUE(pet::pet_dnd(*cell));
    EXPECT_TRUE(test::pump_until([&] { return desktop->tray()->dnd->checked(); }, 30s));

    const json off = save_from_page([](json& v) { v["dnd"] = false; });
    ASSERT_TRUE(off.contains("ok")) << off.dump();
    EXPECT_FALSE(pet::pet_dnd(*cell));
    EXPECT_TRUE(test::pump_until([&] { return !desktop->tray()->dnd->checked(); }, 30s));

    // English: the tray's own labels, the open window's title.
    const json english = save_from_page([](json& v) { v["language"] = "en"; });
    ASSERT_TRUE(english.contains("ok")) << english.dump();
    EXPECT_TRUE(test::pump_until([&] { return test::shown_window_titled("Settings – Norvik"); }, 30s));
    EXPECT_TRUE(test::pump_until([&] {
        const auto hide = tray_item("wisp-hide");
        return hide && hide->text() == "Show/Hide wisp";
    }, 30s));
    EXPECT_EQ(tray_item("quit")->text(), "Quit");
    EXPECT_EQ(tray_item("wisp-dnd")->text(), "Do not disturb");
    set_ui_language(Language::it);
}

TEST_F(DesktopSettingsGui, TheSettingsWindowFromTheMenuSavesAPendingEditWhenClosed) {
    // Opened again after its close, it is a new window whose first close is
    // held again.
    for (const char* name : {"Riordinati", "Altrove"}) {
        SCOPED_TRACE(name);
        open_settings_from_the_menu();
        const std::string folder = (tmp->path() / name).string();
        // Typed, and the window closed long before the page's own pause ends.
        eval("settings", "const f = document.querySelector('#dest-root'); f.focus(); f.value = folder; "
                         "f.dispatchEvent(new Event('input', { bubbles: true })); return 1;",
             {{"folder", folder}});
        ASSERT_TRUE(test::pump_until([&] { return test::shown_window_titled("Impostazioni – Norvik"); }, 20s));
        shell->request_close("settings");  // as the window manager's close button: a delete request
        ASSERT_TRUE(test::pump_until([&] { return !shell->has_window("settings"); }, 60s));
        const Config saved = *deserialize_config(test::read_file(file));
        EXPECT_EQ(saved.organizer.destination_root, std::optional<fs::path>(folder));
    }
}

}  // namespace
}  // namespace norvik::app
