// norvik-keys: the program's keyboard helper. It holds the keys the user
// types while a window of the program is on its way (see
// platform/keyboard_catch.h) and the chat shortcut's grab, in a process of
// its own: a program that is stopped (a debugger, Ctrl+Z, SIGSTOP), hangs or
// crashes stops neither the clock that bounds a hold nor the letting go. It
// runs in a process group of its own and ends with the program: on the
// signal the kernel sends when the program goes, and when its channel closes.
#include "platform/helper_channel.h"
#include "platform/linux/keys_helper/key_keeper.h"
#include "platform/linux/x11_properties.h"

int main() {
    using namespace norvik::platform;
    MessageChannel channel = channel_to_parent();
    Display* dpy = x11::open_own_display();
    if (!dpy) return 2;
    const int code = keys::keep_keys(dpy, channel);
    // Closing the connection lets go of every grab it holds.
    x11::close_own_display(dpy);
    return code;
}
