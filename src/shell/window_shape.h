#pragma once
// A see-through window where no compositing manager blends it with what lies
// below: its clear pixels would show black, so the window shows, and takes
// the pointer, only where its page draws (platform::show_only). Each frame
// the toolkit is about to paint is drawn once more here, on a picture of the
// window, to learn its parts; as the toolkit's paints reach the display on
// their own time, the window shows what this frame and the one before both
// draw. Under a compositing manager the window is left whole; one that
// starts or goes away while the program runs is followed.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "platform/desktop.h"

namespace norvik::shell {

class WindowShape {
public:
    // `toplevel` is realised and outlives this object.
    explicit WindowShape(GtkWidget* toplevel);
    ~WindowShape();
    WindowShape(const WindowShape&) = delete;
    WindowShape& operator=(const WindowShape&) = delete;

    // The window is about to map showing what `paint` draws on `size`
    // (the display paints that ground before the program draws): it shows
    // those parts from the moment it maps.
    void fit(std::pair<int, int> size, const std::function<void(cairo_t*)>& paint);
    // Hidden: mapped again, it shows nothing until it has drawn, rather than
    // its last parts over pixels it has not drawn yet.
    void hide_all();

private:
    bool blended() const;
    unsigned long xid() const;
    // Each frame, as the toolkit is about to paint it, drawn again here to
    // learn its parts.
    void follow_frame();
    // The window shaped to what `paint` draws on `size`.
    void show_picture(std::pair<int, int> size, const std::function<void(cairo_t*)>& paint);
    void apply(std::vector<platform::Rect> parts);
    void on_composited_changed();

    GtkWidget* top_;
    bool rendering_ = false;  // our own drawing of it, which is no paint
    // The parts shown; none while the window is whole.
    std::optional<std::vector<platform::Rect>> shown_;
    // The parts the frame before drew.
    std::optional<std::vector<platform::Rect>> last_drawn_;
};

}  // namespace norvik::shell
