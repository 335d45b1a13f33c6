/*
 * Grabs a key on the root window once per combination of the lock modifiers, because X matches a
 * passive grab against the exact modifier state. The mapped lock bits are read first, their
 * combinations go to grab_key, and ShortcutGrab keeps the pairs that succeeded so that drop() can
 * release those same pairs. Errors travel through last_error(), which is set to 0 before the
 * requests and read after an XSync.
 */
#include "platform/linux/x11_key_grabs.h"

#include <X11/keysym.h>

#include "platform/linux/x11_properties.h"

namespace norvik::platform::x11 {
namespace {

// The modifier bit a lock key is mapped to, or 0.
unsigned modifier_of_key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) return 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The table has max_keypermod codes per modifier: with 4 of them, index 16 is the
            // first of modifier 4, so the mask is 16.
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

std::vector<unsigned> lock_modifier_combinations(Display* dpy) {
    const unsigned num = modifier_of_key(dpy, XK_Num_Lock);
    const unsigned scroll = modifier_of_key(dpy, XK_Scroll_Lock);
    std::vector<unsigned> locks{LockMask};
    if (num) locks.push_back(num);
    // Two locks on one bit would only produce the same combinations twice.
    if (scroll && scroll != num) locks.push_back(scroll);
    std::vector<unsigned> combinations;
    // Caps at 2 and Num at 16 give 0, 2, 16 and 18.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned mask = 0;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i)) mask |= locks[i];
        }
        combinations.push_back(mask);
    }
    return combinations;
}

std::expected<KeyGrabs, int> grab_key(Display* dpy, KeyCode code, unsigned modifiers,
                                      const std::vector<unsigned>& locks, int keyboard_mode) {
    KeyGrabs made;
    for (const unsigned lock : locks) {
        const unsigned mods = modifiers | lock;
        last_error() = 0;
        XGrabKey(dpy, code, mods, DefaultRootWindow(dpy), False, GrabModeAsync, keyboard_mode);
        // XGrabKey has no reply; the sync makes a refusal arrive before the error is read.
        XSync(dpy, False);
        if (const int error = last_error()) {
            (void)ungrab_keys(dpy, made);
            last_error() = 0;
            return std::unexpected(error);
        }
        made.emplace_back(code, mods);
    }
    return made;
}

int ungrab_keys(Display* dpy, const KeyGrabs& grabs) {
    last_error() = 0;
    for (const auto& [code, mods] : grabs) XUngrabKey(dpy, code, mods, DefaultRootWindow(dpy));
    XSync(dpy, False);
    return last_error();
}

ShortcutGrab::ShortcutGrab(Display* dpy) : dpy_(dpy), lock_variants_(lock_modifier_combinations(dpy)) {
    for (const unsigned mask : lock_variants_) ignored_ |= mask;
}

std::expected<void, int> ShortcutGrab::take(KeyCode code, unsigned modifiers, int keyboard_mode) {
    const auto made = grab_key(dpy_, code, modifiers, lock_variants_, keyboard_mode);
    if (!made) return std::unexpected(made.error());
    // key_ and modifiers_ follow the latest take, while drop() releases all the pairs gathered
    // here.
    grabs_.insert(grabs_.end(), made->begin(), made->end());
    key_ = code;
    modifiers_ = modifiers;
    return {};
}

int ShortcutGrab::drop() {
    const int error = ungrab_keys(dpy_, grabs_);
    grabs_.clear();
    key_ = 0;
    return error;
}

}  // namespace norvik::platform::x11
