#pragma once
// The icon of every window of the program, in its title bar and in the
// window switcher: the pet's squirrel, as the launcher shows it.
#include <span>

namespace norvik::shell {

// The squirrel's PNG at a square size of `window_icon_sizes`; empty for
// other sizes.
std::span<const unsigned char> window_icon_png(int size);
inline constexpr int window_icon_sizes[] = {16, 24, 32, 48, 64, 128};

// Makes the squirrel the icon of every window made from now on, message
// boxes included. Main thread.
void use_squirrel_window_icon();

}  // namespace norvik::shell
