#include "shell/bare_desktop.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <glib.h>

#include "shell/gui_support.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

// The program's full path, which ChildProcess needs.
std::string program(const char* name) {
    gchar* found = g_find_program_in_path(name);
    std::string path = found ? found : name;
    g_free(found);
    return path;
}

}  // namespace

std::expected<std::unique_ptr<OwnBareDesktop>, std::string> OwnBareDesktop::start() {
    std::unique_ptr<OwnBareDesktop> desktop(new OwnBareDesktop);
    // Xvfb picks a free display number and writes it on standard error.
    desktop->server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program("Xvfb"), "-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    std::string number;
    const bool named = wait_until([&] {
        const std::string err = desktop->server_->stderr_text();
        for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = err.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
        }
        return !number.empty();
    }, 30s);
    if (!named) return std::unexpected("Xvfb named no display: " + desktop->server_->stderr_text());
    // The display every helper of the test opens (see test_display()).
    ::setenv("CTEST_RESOURCE_GROUP_0_DISPLAYS", ("id:" + number + ",slots:1").c_str(), 1);
    desktop->manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program("openbox")},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", ":" + number}});
    return desktop;
}

OwnBareDesktop::~OwnBareDesktop() {
    manager_.reset();
    server_.reset();
}

bool OwnBareDesktop::window_manager_ready(std::chrono::milliseconds limit) {
    return pump_until([] {
        std::string out;
        return run_pumping({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out) == 0 &&
               out.find("window id") != std::string::npos;
    }, limit);
}

}  // namespace norvik::test
