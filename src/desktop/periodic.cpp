/*
 * An empty start function: calling it starts nothing and ignores its arguments.
 */
#include "desktop/periodic.h"

namespace norvik::desktop {

void start_desktop_work(DesktopApp&, std::chrono::milliseconds) {}

}  // namespace norvik::desktop
