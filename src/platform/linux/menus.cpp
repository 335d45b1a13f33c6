// Native menus on GTK 3; the tray icon through libayatana-appindicator, which
// exports the menu on the session bus (StatusNotifierItem with dbusmenu), so
// that any tray host of the desktop shows it. Without a tray host the icon
// simply waits for one.
#include <algorithm>
#include <memory>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/tray_host.h"
#include "platform/menus.h"
#include "platform/text_scale.h"

namespace norvik::platform {
namespace {

// A right-button press at (x, y) in `window` by `pointer`, at the display's
// present time: a release within the toolkit's grace time after it is not
// taken for a choice of the item under the pointer.
GdkEvent* right_press_now(GdkWindow* window, GdkDevice* pointer, int x, int y) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The event owns a reference to its window, dropped by gdk_event_free in popup(). Without the
    // extra one taken here, that call would release a reference held by somebody else.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = gdk_x11_get_server_time(window);
    event->button.x = x;
    event->button.y = y;
    int root_x = 0, root_y = 0;
    // x and y count from the window's corner, while x_root and y_root count from the screen's;
    // both pairs must name the same spot.
    gdk_window_get_root_coords(window, x, y, &root_x, &root_y);
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = GDK_BUTTON_SECONDARY;
    if (pointer) gdk_event_set_device(event, pointer);
    return event;
}

// Puts `folder` in the default icon theme's search path unless it is there.
// The indicator's own icon without a tray host (a status icon) looks for its
// folder there and, when it is missing, reads past the end of the path list
// before adding it: found at once, the search ends on it.
void put_in_icon_search_path(const std::string& folder) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme) return;
    gchar** paths = nullptr;
    gint count = 0;
    // The call hands over a copy of the list, freed below with g_strfreev. Entries are compared as
    // plain text, so another spelling of the same folder counts as absent and is appended.
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i) present = folder == paths[i];
    g_strfreev(paths);
    if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

// One menu entry. It holds its own reference to its widget, which therefore survives removal from
// a menu and can be inserted again. The click handler is only borrowed from the toolkit and must
// outlive the item.
class GtkItem final : public MenuItem {
public:
    GtkItem(std::string id, MenuItemKind kind, GtkWidget* widget, const MenuClickHandler* on_click)
        : id_(std::move(id)), kind_(kind), widget_(widget), on_click_(on_click) {
        // A new widget's reference is floating. Sinking it makes it this item's; otherwise the
        // first menu to take the widget would own it alone.
        g_object_ref_sink(widget_);
        if (kind_ != MenuItemKind::separator) {
            // The handler receives this object as a raw pointer, so the destructor has to
            // disconnect it while the widget may live on. A separator gets no handler and its
            // activate_ stays 0.
            activate_ = g_signal_connect(widget_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                                             auto* item = static_cast<GtkItem*>(self);
                                             if (*item->on_click_) (*item->on_click_)(item->id_);
                                         }),
                                         this);
        }
        // GTK 3 creates widgets hidden: an item not shown here would be missing from its menu.
        gtk_widget_show(widget_);
    }
    ~GtkItem() override {
        // A menu destroyed before its items already took their handlers.
        if (activate_ && g_signal_handler_is_connected(widget_, activate_)) {
            g_signal_handler_disconnect(widget_, activate_);
        }
        g_object_unref(widget_);
    }

    const std::string& id() const override { return id_; }
    MenuItemKind kind() const override { return kind_; }
    std::string text() const override {
        if (kind_ == MenuItemKind::separator) return {};
        const char* t = gtk_menu_item_get_label(GTK_MENU_ITEM(widget_));
        return t ? t : "";
    }
    bool enabled() const override { return gtk_widget_get_sensitive(widget_); }
    bool checked() const override {
        return kind_ == MenuItemKind::check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget_));
    }
    std::expected<void, std::string> set_text(std::string_view text) override {
        if (kind_ == MenuItemKind::separator) return std::unexpected(std::string("un separatore non ha testo"));
        // A string_view need not end in a null character, which the toolkit's call relies on.
        const std::string t(text);
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), t.c_str());
        return {};
    }
    std::expected<void, std::string> set_enabled(bool on) override {
        gtk_widget_set_sensitive(widget_, on);
        return {};
    }
    std::expected<void, std::string> set_checked(bool on) override {
        if (kind_ != MenuItemKind::check) return std::unexpected(std::string("la voce non ha un segno di spunta"));
        // The toolkit activates a check item whose mark changes: not a click.
        g_signal_handler_block(widget_, activate_);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), on);
        g_signal_handler_unblock(widget_, activate_);
        return {};
    }

    GtkWidget* widget() const { return widget_; }

private:
    std::string id_;
    MenuItemKind kind_;
    GtkWidget* widget_;
    const MenuClickHandler* on_click_;
    gulong activate_ = 0;
};

// A menu and its items, held in two parallel lists: the widget's children and items_. Both keep
// the same order, so a position in one is valid in the other, and each change must touch both. The
// items have to be GtkItem objects, since they are cast without a check.
class GtkMenuList final : public Menu {
public:
    explicit GtkMenuList(const std::vector<std::shared_ptr<MenuItem>>& items) : menu_(gtk_menu_new()) {
        g_object_ref_sink(menu_);
        for (const auto& i : items) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), static_cast<GtkItem&>(*i).widget());
            items_.push_back(i);
        }
    }
    ~GtkMenuList() override {
        // Destroying the menu also destroys the item widgets still inside it, and their signal
        // handlers go with them. The items themselves are released later, when items_ is destroyed
        // after this body, which is why ~GtkItem asks whether its handler is still connected.
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }

    std::expected<std::vector<std::shared_ptr<MenuItem>>, std::string> items() override { return items_; }

    std::expected<void, std::string> insert(const std::shared_ptr<MenuItem>& item, std::size_t position) override {
        GtkWidget* w = static_cast<GtkItem&>(*item).widget();
        // A widget can have one parent only, so an item has to be removed from its old menu before
        // it enters another.
        if (gtk_widget_get_parent(w)) return std::unexpected(std::string("la voce è già in un menu"));
        // A position past the end means the end: with 3 items, 10 becomes 3 and the item is
        // appended. The bound also keeps the iterator below within the list.
        position = std::min(position, items_.size());
        gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), w, static_cast<gint>(position));
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), item);
        return {};
    }

    std::expected<void, std::string> remove(const std::shared_ptr<MenuItem>& item) override {
        // Items are matched by object identity, not by id: another item with the same id is not
        // found.
        const auto it = std::ranges::find(items_, item);
        if (it == items_.end()) return std::unexpected(std::string("la voce non è nel menu"));
        // The container drops its reference here, and the one the item holds keeps the widget
        // usable.
        gtk_container_remove(GTK_CONTAINER(menu_), static_cast<GtkItem&>(*item).widget());
        items_.erase(it);
        return {};
    }

    GtkWidget* widget() const { return menu_; }

private:
    GtkWidget* menu_;
    std::vector<std::shared_ptr<MenuItem>> items_;
};

// Makes items and menus, and shows at most one tray icon. Items keep the address of on_click_, so
// the toolkit has to stay in place and outlive the items that can still be clicked.
class GtkMenuToolkit final : public MenuToolkit {
public:
    explicit GtkMenuToolkit(MenuClickHandler on_click) : on_click_(std::move(on_click)) {}
    ~GtkMenuToolkit() override {
        // The watch ends first, then the toolkit's reference to the indicator goes. tray_menu_ is
        // released after this body, so the menu is still held while the indicator is let go.
        host_watch_.reset();
        if (indicator_) g_object_unref(indicator_);
    }

    std::expected<std::shared_ptr<MenuItem>, std::string> make_item(std::string id, std::string text, MenuItemKind kind,
                                                                   bool enabled, bool checked) override {
        GtkWidget* w = nullptr;
        switch (kind) {
            case MenuItemKind::plain: w = gtk_menu_item_new_with_label(text.c_str()); break;
            case MenuItemKind::check: w = gtk_check_menu_item_new_with_label(text.c_str()); break;
            case MenuItemKind::separator: w = gtk_separator_menu_item_new(); break;
        }
        // This also catches a kind outside the three cases, for which no widget was made.
        if (!w) return std::unexpected(std::string("voce di menu non creata"));
        // The mark is set before GtkItem connects its handler, so an item that starts checked does
        // not report a click.
        if (kind == MenuItemKind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
        gtk_widget_set_sensitive(w, enabled);
        return std::make_shared<GtkItem>(std::move(id), kind, w, &on_click_);
    }

    std::expected<std::shared_ptr<Menu>, std::string> make_menu(
        const std::vector<std::shared_ptr<MenuItem>>& items) override {
        // The parents are looked at before the first item is appended: a refusal leaves each item
        // as it was.
        for (const auto& i : items) {
            if (gtk_widget_get_parent(static_cast<GtkItem&>(*i).widget())) {
                return std::unexpected(std::string("la voce è già in un menu"));
            }
        }
        return std::make_shared<GtkMenuList>(items);
    }

    std::expected<void, std::string> show_tray(const TrayIcon& icon_info, std::shared_ptr<Menu> menu) override {
        // indicator_ stays null when creation fails below, so a later call may try again; after a
        // success every further call is refused.
        if (indicator_) return std::unexpected(std::string("l'icona nel tray c'è già"));
        const std::string folder = icon_info.image.parent_path().string();
        // The indicator looks an icon up by name within a folder, without the extension:
        // /opt/app/tray.png gives the folder /opt/app and the name tray.
        const std::string icon = icon_info.image.stem().string();
        put_in_icon_search_path(folder);
        indicator_ = app_indicator_new_with_path(icon_info.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 folder.c_str());
        if (!indicator_) return std::unexpected(std::string("indicatore non creato"));
        app_indicator_set_title(indicator_, icon_info.tooltip.c_str());
        // The toolkit keeps its own share of the menu, so the widget given to the indicator stays
        // valid after the caller drops its own.
        tray_menu_ = std::move(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(static_cast<GtkMenuList&>(*tray_menu_).widget()));
        // A new indicator starts passive, which means hidden. It becomes active once its title and
        // menu are in place.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        host_watch_ = std::make_unique<TrayHostWatch>();
        return {};
    }

    bool tray_shown() override { return host_watch_ && host_watch_->icon_shown(); }

    std::expected<void, std::string> popup(std::shared_ptr<Menu> menu, std::uint64_t over_window,
                                           std::function<void()> closed) override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("nessun display X11"));
        // The lookup knows only the windows this process has registered with the toolkit; the id
        // of another one ends in the error below.
        GdkWindow* window = gdk_x11_window_lookup_for_display(display, static_cast<Window>(over_window));
        if (!window) return std::unexpected(std::string("finestra della zirla non trovata"));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        // The position is relative to the window. Without a pointer it stays at (0, 0), and the
        // menu opens at the window's top left corner.
        if (pointer) gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
        // The widget is fetched before the menu is moved into Open: after that move this pointer
        // is empty.
        GtkWidget* widget = static_cast<GtkMenuList&>(*menu).widget();
        // The menu lives until it closes; it goes after a click on it was
        // handled, and whoever opened it hears of it then.
        struct Open {
            std::shared_ptr<Menu> menu;
            std::function<void()> closed;
        };
        auto* kept = new Open{std::move(menu), std::move(closed)};
        g_signal_connect(widget, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                             // Disconnecting at once leaves the idle call as the sole owner of
                             // Open, and a menu shown again later does not fire this old handler
                             // too.
                             g_signal_handlers_disconnect_by_data(shell, data);
                             // The toolkit deactivates the menu before it activates the chosen
                             // item. Freeing Open right here could destroy that item before its
                             // click was delivered; the idle call runs once the toolkit is back in
                             // its loop.
                             g_idle_add(
                                 [](gpointer d) -> gboolean {
                                     // Open is freed when this scope ends, so the menu still
                                     // exists while closed() runs.
                                     const std::unique_ptr<Open> open(static_cast<Open*>(d));
                                     if (open->closed) open->closed();
                                     return G_SOURCE_REMOVE;
                                 },
                                 data);
                         }),
                         kept);
        const GdkRectangle at{x, y, 1, 1};
        // The right click reached the page, not the toolkit, so there is no
        // current event: the menu gets a press of its own, stamped now, or
        // it pops up without knowing the pointer and complains.
        GdkEvent* trigger = right_press_now(window, pointer, x, y);
        // Both anchors are the north west corner, so the menu's top left corner meets the 1 by 1
        // rectangle at the pointer, if there is room.
        gtk_menu_popup_at_rect(GTK_MENU(widget), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
        if (!gtk_widget_get_visible(widget)) {
            // Not shown (no pointer grab): nothing will deactivate it.
            g_signal_handlers_disconnect_by_data(widget, kept);
            // closed() is dropped without being called: the caller learns of the failure from the
            // returned error alone.
            delete kept;
            return std::unexpected(std::string("il menu non si è aperto"));
        }
        return {};
    }

private:
    MenuClickHandler on_click_;
    AppIndicator* indicator_ = nullptr;
    std::shared_ptr<Menu> tray_menu_;
    std::unique_ptr<TrayHostWatch> host_watch_;
};

}  // namespace

// Returns null when the toolkit has no display, so the toolkit must have opened one before this
// call.
std::unique_ptr<MenuToolkit> open_menu_toolkit(MenuClickHandler on_click) {
    if (!gdk_display_get_default()) return nullptr;
    return std::make_unique<GtkMenuToolkit>(std::move(on_click));
}

double primary_display_scale() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 1.0;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no monitor marked as primary; the first one then stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    const int factor = monitor ? std::max(gdk_monitor_get_scale_factor(monitor), 1) : 1;
    return factor * text_scale();
}

}  // namespace norvik::platform
