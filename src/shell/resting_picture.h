#pragma once
// A picture of a kept window as its page stands at rest, and the painting of
// a window's ground by the display.
//
// A window hidden with its page keeps the page's last frame, and the engine
// draws nothing while its window is hidden: opened again, the window would
// show the page as it was when closed (the text the user had sent) until the
// page has drawn its reset, which a busy machine makes the user wait for. A
// picture of the page at rest, taken when it last showed so, stands in for
// it from the moment the window shows until that frame is in.
#include <functional>
#include <utility>

#include <gtk/gtk.h>

namespace norvik::shell {

class RestingPicture {
public:
    RestingPicture() = default;
    ~RestingPicture();
    RestingPicture(const RestingPicture&) = delete;
    RestingPicture& operator=(const RestingPicture&) = delete;

    // Takes the window as the toolkit would paint it now, page and all.
    void take(GtkWidget* toplevel);
    void forget();
    bool held() const { return surface_ != nullptr; }
    // Whether there is a picture of exactly this size.
    bool fits(std::pair<int, int> size) const;
    // Paints the picture at the top left corner of `cr`.
    void paint(cairo_t* cr) const;

private:
    cairo_surface_t* surface_ = nullptr;
};

// Has the display paint `window`'s ground with what `paint` draws on `size`
// (the window's size, or the one it is about to map with), from the moment
// it is mapped and at every exposure, before the toolkit paints it; false
// for no size. `with_alpha` for a see-through window.
bool set_window_ground(GdkWindow* window, bool with_alpha, std::pair<int, int> size,
                       const std::function<void(cairo_t*)>& paint);
// Back to a ground the display leaves alone.
void clear_window_ground(GdkWindow* window);

}  // namespace norvik::shell
