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

}  // namespace norvik::platform::x11
