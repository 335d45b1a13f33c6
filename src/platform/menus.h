#pragma once
// Native menus: the tray icon with its menu, and context menus popped up at
// the pointer. Items carry a text id; a click reaches one handler with that
// id. Every call here belongs to the window event loop's thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::platform {

enum class MenuItemKind { plain, check, separator };

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual const std::string& id() const = 0;
    virtual MenuItemKind kind() const = 0;
    virtual std::string text() const = 0;
    virtual bool enabled() const = 0;
    virtual bool checked() const = 0;
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
    virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
    // Changing the mark never counts as a click.
    virtual std::expected<void, std::string> set_checked(bool checked) = 0;
};

class Menu {
public:
    virtual ~Menu() = default;
    virtual std::expected<std::vector<std::shared_ptr<MenuItem>>, std::string> items() = 0;
    virtual std::expected<void, std::string> insert(const std::shared_ptr<MenuItem>& item, std::size_t position) = 0;
    virtual std::expected<void, std::string> remove(const std::shared_ptr<MenuItem>& item) = 0;
};

struct TrayIcon {
    std::string id;       // "norvik"
    std::string tooltip;  // "Norvik"
    // A square PNG; the tray shows it at the size the panel asks for.
    std::filesystem::path image;
};

class MenuToolkit {
public:
    virtual ~MenuToolkit() = default;
    virtual std::expected<std::shared_ptr<MenuItem>, std::string> make_item(std::string id, std::string text,
                                                                           MenuItemKind kind, bool enabled,
                                                                           bool checked) = 0;
    virtual std::expected<std::shared_ptr<Menu>, std::string> make_menu(
        const std::vector<std::shared_ptr<MenuItem>>& items) = 0;
    // The tray icon with `menu`, opened by a right click; it lives as long as
    // the toolkit. No tray host on the desktop is no error: the icon waits.
    virtual std::expected<void, std::string> show_tray(const TrayIcon& icon_info, std::shared_ptr<Menu> menu) = 0;
    // The desktop shows the tray icon now, so its menu is within reach. Many
    // desktops have no tray at all; it may also come or go during the run.
    virtual bool tray_shown() = 0;
    // Pops the menu up at the pointer over one of the program's windows
    // (its native id); the menu lives until it closes, chosen from or
    // dismissed, and `closed` (may be empty) runs once then. A menu that did
    // not open never runs it.
    virtual std::expected<void, std::string> popup(std::shared_ptr<Menu> menu, std::uint64_t over_window,
                                                   std::function<void()> closed) = 0;
};

using MenuClickHandler = std::function<void(const std::string& id)>;

// Menus of the desktop's toolkit; every click of every menu made by it goes
// to `on_click`. Null without a display.
std::unique_ptr<MenuToolkit> open_menu_toolkit(MenuClickHandler on_click);

// Physical pixels per logical pixel of the primary display; 1 when unknown.
double primary_display_scale();

}  // namespace norvik::platform
