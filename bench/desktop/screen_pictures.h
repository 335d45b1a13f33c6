#pragma once
// What the screen shows where a window is, picture by picture, and when it
// first showed the picture it finally settled on.
#include <chrono>
#include <optional>
#include <vector>

#include <X11/Xlib.h>

namespace norvik::bench {

using PictureClock = std::chrono::steady_clock;

struct ScreenPicture {
    PictureClock::time_point at;
    // The window's place and size on the screen; none when it is not on it.
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned long> pixels;

    bool on_screen() const { return width > 0 && height > 0; }
    // Nothing shown but one colour: the desktop behind a window held
    // invisible, an empty view, a see-through window drawn black.
    bool one_colour() const;
};

// The screen's pixels where the window is, as the screen shows them
// (through the compositing manager where one runs), taken now.
ScreenPicture take_picture(Display* dpy, Window w);

// The same place and size, and at most one pixel in a hundred apart: a text
// field's blinking caret is no other picture.
bool alike(const ScreenPicture& a, const ScreenPicture& b);

// The pictures the screen showed one after the other, each kept once.
class PictureLog {
public:
    void add(ScreenPicture picture);
    const ScreenPicture* last() const { return pictures_.empty() ? nullptr : &pictures_.back(); }
    // Since when the screen has shown the last picture without a break
    // (pictures alike it all along); none when it shows nothing of a page.
    std::optional<PictureClock::time_point> finished_since() const;
    void clear() { pictures_.clear(); }

private:
    std::vector<ScreenPicture> pictures_;
};

}  // namespace norvik::bench
