#pragma once
// A window moved by the window manager with the pointer, on the program's
// request while a button is down. The window manager takes the pointer only
// once it has the request: a button let go before then leaves its move
// running with the button up, holding the pointer and the keyboard until the
// next click. Main thread only (the toolkit's display).
namespace norvik::platform {

// Asks the window manager to end its move of `window`, if one runs: one that
// is not moving the window (its move ended with the release it saw) does
// nothing.
void cancel_window_move(unsigned long window);

}  // namespace norvik::platform
