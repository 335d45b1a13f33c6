#pragma once
// The size a top-level window of ours has on the display now. The toolkit
// learns a window's size from the display's reports of its changes, which
// may still be on their way: one read after the window was hidden may be
// older than the last change. Main thread only (the toolkit's display).
#include <optional>
#include <utility>

namespace norvik::platform {

// Width and height of the window as the display has them now; none for a
// window the display does not know.
std::optional<std::pair<int, int>> window_size_now(unsigned long window);

}  // namespace norvik::platform
