#pragma once

namespace norvik::platform {

// Sends the toolkit's own log lines (GLib, GTK, WebKit) into the program's log
// file, each under its library's domain as target, instead of the terminal.
void route_toolkit_log_to_file();

}  // namespace norvik::platform
