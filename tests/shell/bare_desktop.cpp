/*
 * Starts a display server and then openbox as child processes, and stops them in reverse order.
 * The server must come first because test_display() supplies the DISPLAY value for the processes
 * started after it. Readiness is a separate step: start() returns without waiting for the window
 * manager, so callers poll window_manager_ready().
 */
#include "shell/bare_desktop.h"

#include <map>
#include <optional>
#include <vector>

#include "shell/gui_support.h"
#include "support/test_env.h"

namespace norvik::test {

std::expected<std::unique_ptr<OwnBareDesktop>, std::string> OwnBareDesktop::start() {
    std::unique_ptr<OwnBareDesktop> desktop(new OwnBareDesktop);
    desktop->server_ = start_own_display();
    if (!desktop->server_) return std::unexpected(std::string("Xvfb named no display"));
    desktop->manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program_path("openbox")},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", test_display()}});
    return desktop;
}

OwnBareDesktop::~OwnBareDesktop() {
    // The window manager is a client of the display, so it ends before the server it is connected
    // to.
    manager_.reset();
    server_.reset();
}

std::unique_ptr<ChildProcess> OwnBareDesktop::start_compositing() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{program_path("xcompmgr")},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", test_display()}});
}

bool OwnBareDesktop::window_manager_ready(std::chrono::milliseconds limit) {
    return pump_until([] {
        std::string out;
        // A zero exit code from xprop is not enough; the output must also name a window id.
        // pump_until repeats the query until both hold or the limit passes.
        return run_pumping({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out) == 0 &&
               out.find("window id") != std::string::npos;
    }, limit);
}

}  // namespace norvik::test
