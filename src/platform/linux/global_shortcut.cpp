// The global shortcut on X11: a passive key grab on the root window of the
// toolkit's own display connection, for every combination of the lock
// modifiers (Caps Lock, Num Lock, Scroll Lock) so the shortcut works whatever
// their state; presses and releases come through a filter on the root
// window. A grab another client holds fails with BadAccess, which reads as
// "already registered".
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "core/text_util.h"
#include "platform/global_shortcut.h"

namespace norvik::platform {
namespace {

struct Combination {
    unsigned modifiers = 0;
    KeySym key = NoSymbol;
};

std::optional<KeySym> key_of(std::string_view k) {
    if (k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z') return XK_a + (k[0] - 'A');
    if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') return XK_0 + (k[0] - '0');
    if (k == "Space") return XK_space;
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'F' && k[1] != '0') {
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(k.data() + 1, k.data() + k.size(), n);
        if (ec == std::errc{} && end == k.data() + k.size() && n >= 1 && n <= 12) return XK_F1 + (n - 1);
    }
    return std::nullopt;
}

std::expected<Combination, std::string> read_combination(std::string_view canonical) {
    Combination c;
    const auto parts = split_at(canonical, '+');
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto p = parts[i];
        if (p == "Ctrl") c.modifiers |= ControlMask;
        else if (p == "Alt") c.modifiers |= Mod1Mask;
        else if (p == "Shift") c.modifiers |= ShiftMask;
        else if (p == "Super") c.modifiers |= Mod4Mask;
        else return std::unexpected("unknown modifier \"" + std::string(p) + "\"");
    }
    const auto key = key_of(parts.back());
    if (!key) return std::unexpected("unknown key \"" + std::string(parts.back()) + "\"");
    c.key = *key;
    return c;
}

// The modifier bit a lock key is mapped to, or 0.
unsigned modifier_of_key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) return 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

class X11Shortcuts final : public GlobalShortcuts {
public:
    X11Shortcuts(GdkDisplay* display, ShortcutHandler handler)
        : display_(display), dpy_(GDK_DISPLAY_XDISPLAY(display)), root_(gdk_get_default_root_window()),
          handler_(std::move(handler)) {
        const unsigned num = modifier_of_key(dpy_, XK_Num_Lock);
        const unsigned scroll = modifier_of_key(dpy_, XK_Scroll_Lock);
        // Every combination of the lock modifiers that are mapped.
        std::vector<unsigned> locks{LockMask};
        if (num) locks.push_back(num);
        if (scroll && scroll != num) locks.push_back(scroll);
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            unsigned mask = 0;
            for (std::size_t i = 0; i < locks.size(); ++i) {
                if (subset & (1u << i)) mask |= locks[i];
            }
            lock_variants_.push_back(mask);
            ignored_ |= mask;
        }
        // Repeats of a held key come as presses alone, not release and press.
        XkbSetDetectableAutoRepeat(dpy_, True, nullptr);
        gdk_window_add_filter(root_, filter, this);
    }
    ~X11Shortcuts() override {
        gdk_window_remove_filter(root_, filter, this);
        (void)release_all();
    }

    std::expected<void, std::string> release_all() override {
        gdk_x11_display_error_trap_push(display_);
        for (const auto& [code, mods] : grabs_) XUngrabKey(dpy_, code, mods, GDK_WINDOW_XID(root_));
        const int error = gdk_x11_display_error_trap_pop(display_);
        grabs_.clear();
        key_ = 0;
        down_ = false;
        if (error) return std::unexpected("X error " + std::to_string(error));
        return {};
    }

    std::expected<void, std::string> take(std::string_view canonical) override {
        const auto combination = read_combination(canonical);
        if (!combination) return std::unexpected(combination.error());
        const KeyCode code = XKeysymToKeycode(dpy_, combination->key);
        if (!code) return std::unexpected("no key on this keyboard for \"" + std::string(canonical) + "\"");
        std::vector<std::pair<KeyCode, unsigned>> made;
        for (unsigned lock : lock_variants_) {
            const unsigned mods = combination->modifiers | lock;
            gdk_x11_display_error_trap_push(display_);
            XGrabKey(dpy_, code, mods, GDK_WINDOW_XID(root_), False, GrabModeAsync, GrabModeAsync);
            XSync(dpy_, False);
            const int error = gdk_x11_display_error_trap_pop(display_);
            if (error) {
                gdk_x11_display_error_trap_push(display_);
                for (const auto& [c, m] : made) XUngrabKey(dpy_, c, m, GDK_WINDOW_XID(root_));
                gdk_x11_display_error_trap_pop_ignored(display_);
                if (error == BadAccess) return std::unexpected(std::string(kShortcutTaken) + " (BadAccess)");
                return std::unexpected("X error " + std::to_string(error));
            }
            made.emplace_back(code, mods);
        }
        grabs_.insert(grabs_.end(), made.begin(), made.end());
        key_ = code;
        modifiers_ = combination->modifiers;
        return {};
    }

private:
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<X11Shortcuts*>(self_ptr);
        const auto* ev = static_cast<XEvent*>(native);
        if ((ev->type != KeyPress && ev->type != KeyRelease) || !self->key_) return GDK_FILTER_CONTINUE;
        const XKeyEvent& key = ev->xkey;
        if (key.keycode != self->key_) return GDK_FILTER_CONTINUE;
        if (ev->type == KeyRelease) {
            // The release may come after a modifier was let go first.
            if (!self->down_) return GDK_FILTER_CONTINUE;
            self->down_ = false;
            if (self->handler_) self->handler_(false);
            return GDK_FILTER_REMOVE;
        }
        if ((key.state & ~self->ignored_ & 0xFF) != self->modifiers_) return GDK_FILTER_CONTINUE;
        // A held key repeats its press: only the first one counts.
        if (self->down_) return GDK_FILTER_REMOVE;
        self->down_ = true;
        if (self->handler_) self->handler_(true);
        return GDK_FILTER_REMOVE;
    }

    GdkDisplay* display_;
    Display* dpy_;
    GdkWindow* root_;
    ShortcutHandler handler_;
    std::vector<unsigned> lock_variants_;
    unsigned ignored_ = 0;
    std::vector<std::pair<KeyCode, unsigned>> grabs_;
    KeyCode key_ = 0;
    unsigned modifiers_ = 0;
    bool down_ = false;
};

}  // namespace

std::expected<void, std::string> parse_global_shortcut(std::string_view canonical) {
    if (auto c = read_combination(canonical); !c) return std::unexpected(c.error());
    return {};
}

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> install_global_shortcuts(ShortcutHandler handler) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    if (!GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("not an X11 display"));
    return std::make_unique<X11Shortcuts>(display, std::move(handler));
}

}  // namespace norvik::platform
