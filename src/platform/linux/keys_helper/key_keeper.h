#pragma once
// The keyboard helper's work: the shortcut's passive grab and every hold of
// the keyboard, on the helper's own X connection, each hold let go on a
// clock that runs in this process whatever the program does.
#include <X11/Xlib.h>

#include "platform/helper_channel.h"

namespace norvik::platform::keys {

// Serves the program over `channel` until it closes the channel or says
// something that is not a request; returns the process's exit code.
int keep_keys(Display* dpy, MessageChannel& channel);

}  // namespace norvik::platform::keys
