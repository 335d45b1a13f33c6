/*
 * Copies the part of the root window that a window covers, then works out from a series of such
 * pictures when the last one first appeared. take_picture stamps and fills a picture, PictureLog
 * drops exact repeats, and finished_since walks back from the newest. Pictures must be added in
 * the order they were taken.
 */
#include "screen_pictures.h"

#include <algorithm>

#include <X11/Xutil.h>

namespace norvik::bench {

bool ScreenPicture::one_colour() const {
    return std::all_of(pixels.begin(), pixels.end(), [&](unsigned long p) { return p == pixels.front(); });
}

ScreenPicture take_picture(Display* dpy, Window w) {
    ScreenPicture picture;
    // Stamped before the X calls, so the time is never later than the pixels.
    picture.at = PictureClock::now();
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return picture;
    const Window root = DefaultRootWindow(dpy);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return picture;
    const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
    // XGetImage fails with BadMatch past the root's edges, hence the clipping: a window 360 wide
    // at x = -20 gives columns 0 to 339.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + a.width, screen_w), bottom = std::min(y + a.height, screen_h);
    if (right <= left || bottom <= top) return picture;
    XImage* image = XGetImage(dpy, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.x = left;
    picture.y = top;
    picture.width = image->width;
    picture.height = image->height;
    picture.pixels.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    for (int row = 0; row < image->height; ++row) {
        for (int col = 0; col < image->width; ++col) picture.pixels.push_back(XGetPixel(image, col, row) & 0xffffffu);
    }
    XDestroyImage(image);
    return picture;
}

bool alike(const ScreenPicture& a, const ScreenPicture& b) {
    if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) return false;
    std::size_t apart = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) apart += a.pixels[i] != b.pixels[i];
    // Of 360 x 56 = 20160 pixels, 201 may differ (20100 <= 20160) but 202 may not.
    return apart * 100 <= a.pixels.size();
}

void PictureLog::add(ScreenPicture picture) {
    if (!pictures_.empty()) {
        const ScreenPicture& before = pictures_.back();
        // An exact repeat is dropped so that the earlier time stays.
        if (before.x == picture.x && before.y == picture.y && before.width == picture.width &&
            before.height == picture.height && before.pixels == picture.pixels) {
            return;
        }
    }
    pictures_.push_back(std::move(picture));
}

std::optional<PictureClock::time_point> PictureLog::finished_since() const {
    if (pictures_.empty() || !pictures_.back().on_screen() || pictures_.back().one_colour()) return std::nullopt;
    // Each is compared with the last picture, not its neighbour, so small changes cannot add up
    // unnoticed.
    auto first = pictures_.end() - 1;
    while (first != pictures_.begin() && alike(*(first - 1), pictures_.back())) --first;
    return first->at;
}

}  // namespace norvik::bench
