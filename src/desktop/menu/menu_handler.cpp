/*
 * Routes menu clicks to their actions and assembles the pet's context menu. A click's id is looked
 * up as a MenuAction; short actions run in place, and those that must wait are spawned as tasks.
 * The pet menu starts as plain records gathered in a coroutine, which one step run through app.ui
 * then turns into platform items and pops up. That same step looks at the tray, since what it
 * shows decides whether the menu needs extra items. Both menus share their item ids, so one click
 * handler serves them.
 */
#include "desktop/menu/menu_handler.h"

#include <algorithm>

#include "core/log.h"
#include "desktop/focus/focus_run.h"
#include "desktop/loggers.h"
#include "desktop/menu/hide_pet.h"
#include "desktop/menu/menu_action.h"
#include "desktop/menu/tool_windows.h"
#include "desktop/menu/tray_menu.h"

namespace norvik::desktop {
namespace {

// Describes an item before any platform object exists. The defaults give an enabled, unchecked
// plain item, so most entries name only id and text; separators leave both empty.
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

bool has_item(const std::vector<PetMenuItem>& items, std::string_view id) {
    return std::ranges::any_of(items, [id](const PetMenuItem& i) { return i.id == id; });
}

// With no tray on screen the tray's own items would be out of reach: they
// join the pet menu at its end, below a separator, so that the program can
// always be ended. Runs on the event loop's thread.
void add_unreachable_tray_items(DesktopApp& app, std::vector<PetMenuItem>& items) {
    const auto tray = app.tray();
    // Both conditions count: a tray state can be set while no icon is on screen, and its items are
    // then still listed below.
    if (tray && app.menus->tray_shown()) return;
    std::vector<PetMenuItem> missing;
    if (tray) {
        if (auto listed = tray->menu->items()) {
            for (const auto& item : *listed) {
                // Skipping ids the pet menu already has keeps an action such as chat from
                // appearing twice; the tray's separators are dropped because a single one is added
                // below.
                if (item->kind() == platform::MenuItemKind::separator || has_item(items, item->id())) continue;
                missing.push_back({item->id(), item->text(), item->kind(), item->enabled(), item->checked()});
            }
        }
    }
    // The quit item stands last, whatever the tray could list.
    std::erase_if(missing, [](const PetMenuItem& i) { return i.id == kQuitId; });
    // Made afresh rather than copied from the tray, so it is there even with no tray state or a
    // failed listing. The separator added next therefore always has an item after it.
    missing.push_back({std::string(kQuitId), std::string(tray_item_label(kQuitId).value_or(""))});
    items.push_back({"", "", platform::MenuItemKind::separator});
    items.insert(items.end(), missing.begin(), missing.end());
}

std::string item_ids(const std::vector<PetMenuItem>& items) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ", ";
        out += i.id.empty() ? "—" : i.id;
    }
    return out;
}

// Pops the pet menu up over the pet; false when there is no pet window to
// pop it over (no menu, nothing to say). On the event loop's thread.
std::expected<bool, std::string> pop_pet_menu(DesktopApp& app, std::vector<PetMenuItem> items,
                                              const std::function<void()>& closed) {
    if (!app.menus || !app.windows) return std::unexpected(std::string("nessun display"));
    add_unreachable_tray_items(app, items);
    menu_log()->debug("menu della zirla: {}", item_ids(items));
    std::vector<std::shared_ptr<platform::MenuItem>> made;
    for (const auto& i : items) {
        auto item = app.menus->make_item(i.id, i.text, i.kind, i.enabled, i.checked);
        if (!item) return std::unexpected(item.error());
        made.push_back(std::move(*item));
    }
    auto menu = app.menus->make_menu(made);
    if (!menu) return std::unexpected(menu.error());
    // A missing pet window is an ordinary outcome, told apart from an error by false. `closed` has
    // not been handed to the platform at this point, so the caller still has to run it.
    const auto pet = app.windows->native_id("wisp");
    if (!pet) return false;
    if (auto shown = app.menus->popup(*menu, *pet, closed); !shown) return std::unexpected(shown.error());
    return true;
}

}  // namespace

void on_menu_event(DesktopApp& app, const std::string& id) {
    const auto action = menu_action_from_id(id);
    if (!action) {
        // Quit is no MenuAction, so it comes out of the lookup as none and has to be told apart
        // from truly unknown ids here.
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
            // The task works on the shared_ptr it is given, not on the reference `app`, because it
            // goes on after this function has returned.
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
            // Captures nothing on purpose of lifetime: `self` is a parameter and so lives in the
            // coroutine's frame, while captures would live in the lambda object and could be gone
            // after the co_await.
            app.spawn([](std::shared_ptr<DesktopApp> self) -> asio::awaitable<void> {
                // Inverts the pet's flag, whatever mark the clicked item shows.
                self->pet.set_dnd(!self->pet.dnd());
                co_await sync_dnd_item(*self);
            });
            return;
        case MenuAction::Hide: app.spawn(hide_pet_from_menu); return;
    }
}

asio::awaitable<void> show_pet_menu(DesktopApp& app, std::function<void()> closed) {
    // Awaited first because it may query the archive; the reading, focus and do-not-disturb states
    // are read after that wait, close to the moment the menu opens.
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

    // Mutable because the items are moved out when it runs, so it is good for a single call.
    auto build_and_pop = [&app, items, closed = std::move(closed)]() mutable -> std::expected<void, std::string> {
        // Three outcomes: true leaves `closed` to the opened menu, while false and an error both
        // run it here. Only the error is passed on to be logged.
        const auto popped = pop_pet_menu(app, std::move(items), closed);
        if (popped && *popped) return {};
        // No menu opened, and none will tell of its going.
        if (closed) closed();
        if (!popped) return std::unexpected(popped.error());
        return {};
    };
    const auto shown = co_await app.ui.call(std::move(build_and_pop));
    if (!shown) menu_log()->warn("menu della zirla: {}", shown.error());
}

}  // namespace norvik::desktop
