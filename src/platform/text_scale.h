#pragma once

namespace norvik::platform {

// The text size the program follows, for a desktop text size `desktop`
// (Xft.dpi / 96): between three quarters and three times the usual. Beyond
// it the setting is a mistake (Xft.dpi 1 or 10000) that would make windows a
// few pixels wide or many times the screen; below three quarters the web
// engine's smallest text (9 pixels) no longer shrinks with the page, and
// pages laid out for their text would not fit their windows.
double sane_text_scale(double desktop);

// The desktop's text size against 96 dots per inch (Xft.dpi / 96 as the
// toolkit reads it), as set: the web engine zooms every page by it; 1
// without a display. Main thread only.
double desktop_text_scale();

// The desktop's text size kept in the sane range: a logical pixel of a page
// covers this many toolkit pixels (the shell zooms each page by it, against
// the engine's own zoom). Main thread only.
double text_scale();

}  // namespace norvik::platform
