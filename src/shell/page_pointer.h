#pragma once
// The pointer's primary button on a window's page, as the display reported
// it: its press, its moves while down and its release, with the display's
// time stamp (see platform/display_time.h). The native side sees them before
// the page does, and by the display's times, however late it handles them.
#include <cstdint>
#include <functional>
#include <string>

namespace norvik::shell {

struct PagePointer {
    enum class Kind { press, motion, release };
    Kind kind = Kind::press;
    std::uint32_t time = 0;
    double x_root = 0, y_root = 0;
};

using PagePointerHook = std::function<void(const std::string& label, const PagePointer& pointer)>;

}  // namespace norvik::shell
