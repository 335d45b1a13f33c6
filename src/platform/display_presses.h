#pragma once
// The presses of the pointer's buttons on the whole display, as its clock
// stamped them, and which of them went to a window of this program: a
// person's click into another program's window or onto the desktop, judged
// against a moment of the program's own (see display_time.h).
#include <memory>

#include "platform/display_time.h"

namespace norvik::platform {

class PressRecord {
public:
    virtual ~PressRecord() = default;
    // Whether the primary, middle or secondary button was pressed after
    // `since` anywhere but in this program's windows, among the presses the
    // main loop has handled. Main thread.
    virtual bool elsewhere_after(DisplayTime since) const = 0;
};

// Records from now on; none without an X display with its input extension
// (version 2.2). Main thread.
std::unique_ptr<PressRecord> record_presses();

}  // namespace norvik::platform
