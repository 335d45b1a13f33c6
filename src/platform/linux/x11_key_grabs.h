#pragma once
// Passive grabs of one key on the root window, made for every combination of
// the lock keys (Caps Lock, Num Lock, Scroll Lock) so the key works whatever
// their state. On a connection from open_own_display().
#include <expected>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace norvik::platform::x11 {

// Every combination of the lock modifiers mapped on this display, the empty
// one first.
std::vector<unsigned> lock_modifier_combinations(Display* dpy);

using KeyGrabs = std::vector<std::pair<KeyCode, unsigned>>;

// Grabs `code` with `modifiers` and each of `locks`, the keyboard in
// `keyboard_mode` while a grab is active; all or none. The error is the X
// error's code (BadAccess: another client holds one of them).
std::expected<KeyGrabs, int> grab_key(Display* dpy, KeyCode code, unsigned modifiers,
                                      const std::vector<unsigned>& locks, int keyboard_mode);
// Lets them go; the X error's code, or 0.
int ungrab_keys(Display* dpy, const KeyGrabs& grabs);

// A shortcut's key grabbed as above, and which key events are it: its key,
// and a press of it with exactly its modifiers, whatever the lock keys.
class ShortcutGrab {
public:
    explicit ShortcutGrab(Display* dpy);

    // Grabs `code` with `modifiers`, beside any grab already held; the X
    // error's code when it cannot (nothing is grabbed then).
    std::expected<void, int> take(KeyCode code, unsigned modifiers, int keyboard_mode);
    // Lets every grab go; the X error's code, or 0.
    int drop();

    KeyCode key() const { return key_; }  // 0 while none is grabbed
    bool is_key(const XKeyEvent& key) const { return key_ && key.keycode == key_; }
    bool is_combination(const XKeyEvent& key) const {
        return is_key(key) && (key.state & ~ignored_ & 0xFF) == modifiers_;
    }

private:
    Display* dpy_;
    std::vector<unsigned> lock_variants_;
    unsigned ignored_ = 0;  // the lock modifiers, all together
    KeyGrabs grabs_;
    KeyCode key_ = 0;
    unsigned modifiers_ = 0;
};

}  // namespace norvik::platform::x11
