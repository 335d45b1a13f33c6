#pragma once
// The desktop's share of the start-up task: the shortcut's registration and
// the undo item's first refresh once, then the focus session's phase-end
// check and the active-break tick every 5 seconds for the rest of the run.
#include <chrono>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

void start_desktop_work(DesktopApp& app, std::chrono::milliseconds period = std::chrono::seconds(5));

}  // namespace norvik::desktop
