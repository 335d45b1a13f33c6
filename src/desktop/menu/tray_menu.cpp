/*
 * Builds the tray menu and afterwards keeps its changing items in step with the app. build_tray
 * creates the items, shows the tray and stores the menu with four item handles as the app's tray
 * state. The later updates fetch that state, do nothing when there is none, and change the items
 * through app.ui.call. Their failures are logged and not returned, so a stale label never stops
 * the caller's work.
 */
#include "desktop/menu/tray_menu.h"

#include <algorithm>

#include "desktop/loggers.h"
#include "desktop/menu/menu_action.h"
#include "store/call_archive.h"

namespace norvik::desktop {
namespace {

using ItemResult = std::expected<std::shared_ptr<platform::MenuItem>, std::string>;

// The id is only a view, taken from the fixed menu ids; it is copied into a string when the item
// is made.
struct ItemOrder {
    std::string_view id;
    std::string text;
    platform::MenuItemKind kind;
    bool enabled;
    bool checked;
};

// Gives an empty text for the undo and focus items, for which tray_item_label has none; build_tray
// takes those two from their live sources instead.
std::string action_text(MenuAction a) { return std::string(tray_item_label(menu_item_id(a)).value_or("")); }

}  // namespace

std::string current_focus_label(DesktopApp& app) {
    const std::uint32_t minutes = app.settings().focus.minutes;
    // The time is read before entering with(), so the label is worked out from one session state
    // and one instant.
    const std::uint64_t now = app.focus->now(app.clock);
    return app.focus->with([&](const FocusSession& s) { return focus_item_label(s, now, minutes); });
}

bool focus_work_running(DesktopApp& app) {
    // Any other phase, or none at all, gives false.
    return app.focus->with([](const FocusSession& s) { return s.running == PhaseKind::work; });
}

std::expected<void, std::string> build_tray(DesktopApp& app, const std::filesystem::path& icon) {
    if (!app.menus) return std::unexpected(std::string("nessun display"));
    using K = platform::MenuItemKind;
    // The positions matter: the layout and the tray state below pick items by index, so a new
    // entry anywhere but at the end shifts them. Undo starts disabled with its fixed text until
    // refresh_undo_item has asked the archive.
    const std::vector<ItemOrder> orders{
        {menu_item_id(MenuAction::Chat), std::string(menu_action_label(MenuAction::Chat)), K::plain, true, false},
        {menu_item_id(MenuAction::Undo), fixed_undo_label().text, K::plain, false, false},
        {menu_item_id(MenuAction::Reminders), std::string(menu_action_label(MenuAction::Reminders)), K::plain, true,
         false},
        {menu_item_id(MenuAction::Notes), std::string(menu_action_label(MenuAction::Notes)), K::plain, true, false},
        {menu_item_id(MenuAction::PdfTools), action_text(MenuAction::PdfTools), K::plain, true, false},
        {menu_item_id(MenuAction::Settings), action_text(MenuAction::Settings), K::plain, true, false},
        {menu_item_id(MenuAction::Focus), current_focus_label(app), K::plain, true, false},
        {menu_item_id(MenuAction::Dnd), std::string(menu_action_label(MenuAction::Dnd)), K::check, true,
         app.pet.dnd()},
        {menu_item_id(MenuAction::Hide), action_text(MenuAction::Hide), K::plain, true, false},
        {menu_item_id(MenuAction::StopReading), action_text(MenuAction::StopReading), K::plain, true, false},
        {kQuitId, std::string(tray_item_label(kQuitId).value_or("")), K::plain, true, false},
    };
    std::vector<std::shared_ptr<platform::MenuItem>> made;
    for (const auto& o : orders) {
        auto item = app.menus->make_item(std::string(o.id), o.text, o.kind, o.enabled, o.checked);
        if (!item) return std::unexpected(item.error());
        made.push_back(std::move(*item));
    }
    std::vector<std::shared_ptr<platform::MenuItem>> separators;
    // Two separate objects, one for each place in the layout.
    for (int i = 0; i < 2; ++i) {
        auto sep = app.menus->make_item("", "", K::separator, true, false);
        if (!sep) return std::unexpected(sep.error());
        separators.push_back(std::move(*sep));
    }
    // chat, undo, reminders, notes, pdf, settings, focus, —, dnd, hide, —, quit
    const std::vector<std::shared_ptr<platform::MenuItem>> layout{
        made[0], made[1], made[2], made[3], made[4], made[5], made[6], separators[0], made[7], made[8],
        separators[1], made[10]};
    auto menu = app.menus->make_menu(layout);
    if (!menu) return std::unexpected(menu.error());
    if (auto shown = app.menus->show_tray({"norvik", "Norvik", icon}, *menu); !shown) {
        return std::unexpected(shown.error());
    }
    // Set only once the tray is shown, so after an earlier error this call leaves no new state.
    // The fields are filled by position, which is why made[7] (do not disturb) precedes made[6]
    // (focus). made[9], the stop-reading item, is not in the layout; it is kept here for
    // set_stop_reading_item to insert.
    app.set_tray(std::make_shared<TrayMenuState>(TrayMenuState{*menu, made[1], made[7], made[6], made[9]}));
    return {};
}

asio::awaitable<void> refresh_focus_item(DesktopApp& app) {
    const auto tray = app.tray();
    if (!tray) co_return;
    // Worked out before the UI step and captured by value, as is the shared tray state, which
    // keeps the item alive until the step has run.
    const std::string text = current_focus_label(app);
    auto set_focus_text = [tray, text] { return tray->focus->set_text(text); };
    const auto done = co_await app.ui.call(std::move(set_focus_text));
    if (!done) menu_log()->warn("voce Concentrazione del tray: {}", done.error());
}

asio::awaitable<void> set_stop_reading_item(DesktopApp& app, bool show) {
    const auto tray = app.tray();
    if (!tray) co_return;
    // Looking and changing in one step: two calls in a row never both insert.
    auto stop_item = [tray, show]() -> std::expected<void, std::string> {
        const auto items = tray->menu->items();
        const bool present =
            items && std::ranges::any_of(*items, [](const auto& i) { return i->id() == "wisp-stop-reading"; });
        // Repeated calls change nothing: with show true and the item present, there is no second
        // insert. A failed listing counts as absent, so hiding then does nothing and showing tries
        // the insert.
        if (present == show) return {};
        // Index 0 puts it above chat. Removing takes it out of the menu only; the tray state still
        // holds the item for the next reading.
        return show ? tray->menu->insert(tray->stop_reading, 0) : tray->menu->remove(tray->stop_reading);
    };
    const auto done = co_await app.ui.call(std::move(stop_item));
    if (!done) menu_log()->warn("voce Interrompi la lettura del tray: {}", done.error());
}

asio::awaitable<void> sync_dnd_item(DesktopApp& app) {
    const auto tray = app.tray();
    if (!tray) co_return;
    // The pet's flag is the source and the check mark only follows it, so this is called after the
    // flag has changed.
    const bool on = app.pet.dnd();
    auto mark_it = [tray, on] { return tray->dnd->set_checked(on); };
    const auto done = co_await app.ui.call(std::move(mark_it));
    if (!done) menu_log()->warn("spunta di Non disturbare: {}", done.error());
}

asio::awaitable<UndoLabel> undo_item_label(DesktopApp& app) {
    // With no archive, or when the query fails, the label falls back to the fixed one, so callers
    // always get something to show.
    auto store = app.archive();
    if (!store) co_return fixed_undo_label();
    // Only counted: the label never needs the documents themselves.
    auto found =
        co_await call_archive(app.runtime, std::move(store), [](Store& s) { return s.last_operation_summary(); });
    if (!found) {
        menu_log()->warn("voce Annulla: {}", found.error());
        co_return fixed_undo_label();
    }
    // The label depends on today's date as well as on the last operation, so it is worked out anew
    // for each menu or refresh.
    co_return undo_label_for(*found, app.clock.today());
}

void refresh_undo_item(DesktopApp& app) {
    // Returns at once; the archive query and the label change run in the task.
    app.spawn([](std::shared_ptr<DesktopApp> self) -> asio::awaitable<void> {
        const UndoLabel label = co_await undo_item_label(*self);
        // Fetched after the query, so a tray that was set up during the wait is still updated.
        const auto tray = self->tray();
        if (!tray) co_return;
        auto label_it = [tray, label]() -> std::expected<void, std::string> {
            // If the text cannot be set, the enabled state is left alone too, so the two do not
            // drift apart.
            if (auto t = tray->undo->set_text(label.text); !t) return t;
            return tray->undo->set_enabled(label.enabled);
        };
        const auto done = co_await self->ui.call(std::move(label_it));
        if (!done) menu_log()->warn("voce Annulla del tray: {}", done.error());
    });
}

asio::awaitable<void> relabel_tray(DesktopApp& app) {
    const auto tray = app.tray();
    if (!tray) co_return;
    // The labels are chosen here, in the language of this moment.
    auto relabel = [tray] {
        auto items = tray->menu->items();
        // A failed listing leaves the list empty, and the stop-reading item is still relabelled.
        std::vector<std::shared_ptr<platform::MenuItem>> all = items ? std::move(*items) : decltype(all){};
        // Added by hand because it is outside the menu unless something is being read. When it is
        // listed as well, it just gets the same text twice.
        all.push_back(tray->stop_reading);
        for (const auto& item : all) {
            if (item->kind() == platform::MenuItemKind::separator) continue;
            const auto label = tray_item_label(item->id());
            // No label means a live text or an unknown id; overwriting the undo or focus item here
            // would lose its current state.
            if (!label) continue;
            // One failing item does not keep the rest from changing language.
            if (auto done = item->set_text(*label); !done) {
                menu_log()->warn("tray, voce {}: {}", item->id(), done.error());
            }
        }
    };
    co_await app.ui.call(std::move(relabel));
}

}  // namespace norvik::desktop
