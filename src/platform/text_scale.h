#pragma once

namespace norvik::platform {

// The desktop's text size against 96 dots per inch (Xft.dpi / 96 as the
// toolkit reads it). The web engine zooms every page by it, so a logical
// pixel of a page covers this many toolkit pixels; 1 without a display.
// Main thread only.
double text_scale();

}  // namespace norvik::platform
