#include "desktop/menu/menu_handler.h"

#include "core/log.h"
#include "desktop/focus/focus_run.h"
#include "desktop/loggers.h"
#include "desktop/menu/menu_action.h"
#include "desktop/menu/tool_windows.h"
#include "desktop/menu/tray_menu.h"

namespace norvik::desktop {
namespace {

struct PetMenuItem {
    std::string id;
    std::string text;
    platform::MenuItemKind kind = platform::MenuItemKind::plain;
    bool enabled = true;
    bool checked = false;
};

PetMenuItem action_item(MenuAction a) {
    return {std::string(menu_item_id(a)), std::string(menu_action_label(a))};
}

}  // namespace

void on_menu_event(DesktopApp& app, const std::string& id) {
    const auto action = menu_action_from_id(id);
    if (!action) {
        if (id == kQuitId) {
            app.request_exit(0);
            return;
        }
        log::get("norvik_lib")->warn("voce di menu sconosciuta: {}", id);
        return;
    }
    menu_log()->info("menu: {}", menu_action_name(*action));
    switch (*action) {
        case MenuAction::StopReading: app.tidy.stop_reading(); return;
        case MenuAction::Chat: app.pet.spawn_open_chat(); return;
        case MenuAction::Undo:
            app.spawn([](std::shared_ptr<DesktopApp> self) { return self->tidy.undo_last_from_menu(); });
            return;
        case MenuAction::Reminders:
        case MenuAction::Notes:
        case MenuAction::PdfTools:
        case MenuAction::Settings: {
            const MenuAction a = *action;
            app.spawn([a](std::shared_ptr<DesktopApp> self) { return open_tool_window(self, a); });
            return;
        }
        case MenuAction::Focus:
            app.spawn([](std::shared_ptr<DesktopApp> self) { return focus_menu_task(self); });
            return;
        case MenuAction::Dnd:
            app.spawn([](std::shared_ptr<DesktopApp> self) -> asio::awaitable<void> {
                // Inverts the pet's flag, whatever mark the clicked item shows.
                self->pet.set_dnd(!self->pet.dnd());
                co_await sync_dnd_item(*self);
            });
            return;
        case MenuAction::Hide:
            app.spawn([](std::shared_ptr<DesktopApp> self) -> asio::awaitable<void> {
                self->pet.toggle_visible();
                co_return;
            });
            return;
    }
}

asio::awaitable<void> show_pet_menu(DesktopApp& app) {
    const UndoLabel undo = co_await undo_item_label(app);
    std::vector<PetMenuItem> items;
    if (app.pet.reading()) items.push_back(action_item(MenuAction::StopReading));
    items.push_back(action_item(MenuAction::Chat));
    items.push_back({std::string(menu_item_id(MenuAction::Undo)), undo.text, platform::MenuItemKind::plain,
                     undo.enabled, false});
    for (MenuAction a : {MenuAction::Reminders, MenuAction::Notes, MenuAction::PdfTools, MenuAction::Settings}) {
        items.push_back(action_item(a));
    }
    items.push_back({std::string(menu_item_id(MenuAction::Focus)), current_focus_label(app)});
    items.push_back({"", "", platform::MenuItemKind::separator});
    items.push_back({std::string(menu_item_id(MenuAction::Dnd)), std::string(menu_action_label(MenuAction::Dnd)),
                     platform::MenuItemKind::check, true, app.pet.dnd()});
    items.push_back(action_item(MenuAction::Hide));

    auto build_and_pop = [&app, items]() -> std::expected<void, std::string> {
        if (!app.menus || !app.windows) return std::unexpected(std::string("nessun display"));
        std::vector<std::shared_ptr<platform::MenuItem>> made;
        for (const auto& i : items) {
            auto item = app.menus->make_item(i.id, i.text, i.kind, i.enabled, i.checked);
            if (!item) return std::unexpected(item.error());
            made.push_back(std::move(*item));
        }
        auto menu = app.menus->make_menu(made);
        if (!menu) return std::unexpected(menu.error());
        const auto pet = app.windows->native_id("wisp");
        if (!pet) return {};  // no pet window: no menu, nothing to say
        return app.menus->popup(*menu, *pet);
    };
    const auto shown = co_await app.ui.call(std::move(build_and_pop));
    if (!shown) menu_log()->warn("menu della zirla: {}", shown.error());
}

}  // namespace norvik::desktop
