#pragma once
// A desktop of the test's own with a window manager and no compositing
// manager (Xvfb and openbox): every display of the test pool composites.
// Once it starts, every helper of the test opens it (see test_display()).
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace norvik::test {

class OwnBareDesktop {
public:
    // The display running, named as the test's; the error says why not.
    static std::expected<std::unique_ptr<OwnBareDesktop>, std::string> start();
    ~OwnBareDesktop();
    // Whether the window manager has taken the display (it announces
    // itself), while the main loop turns.
    static bool window_manager_ready(std::chrono::milliseconds limit);
    // A compositing manager started on the desktop, as a user may start one
    // while the program runs; it goes with the returned process.
    static std::unique_ptr<ChildProcess> start_compositing();

private:
    OwnBareDesktop() = default;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> manager_;
};

}  // namespace norvik::test
