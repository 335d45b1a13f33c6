#include "shell/window_shape.h"

#include "platform/window_shape.h"
#include "shell/drawn_parts.h"
#include "shell/resting_picture.h"

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

namespace norvik::shell {

WindowShape::WindowShape(GtkWidget* toplevel) : top_(toplevel) {
    g_signal_connect_swapped(top_, "draw", G_CALLBACK(+[](WindowShape* self) -> gboolean {
                                 if (!self->rendering_) self->follow_frame();
                                 return FALSE;
                             }),
                             this);
    g_signal_connect_swapped(gtk_widget_get_screen(top_), "composited-changed",
                             G_CALLBACK(+[](WindowShape* self) { self->on_composited_changed(); }), this);
    if (!blended()) hide_all();
}

WindowShape::~WindowShape() {
    g_signal_handlers_disconnect_by_data(top_, this);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(top_), this);
}

bool WindowShape::blended() const { return gdk_screen_is_composited(gtk_widget_get_screen(top_)); }

unsigned long WindowShape::xid() const {
    GdkWindow* window = gtk_widget_get_window(top_);
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

void WindowShape::fit(std::pair<int, int> size, const std::function<void(cairo_t*)>& paint) {
    if (!blended()) show_picture(size, paint);
}

void WindowShape::hide_all() {
    last_drawn_.reset();
    if (!blended()) apply({});
}

void WindowShape::follow_frame() {
    GdkWindow* window = gtk_widget_get_window(top_);
    if (blended() || !window) return;
    show_picture({gdk_window_get_width(window), gdk_window_get_height(window)},
                 [this](cairo_t* cr) { gtk_widget_draw(top_, cr); });
}

void WindowShape::show_picture(std::pair<int, int> size, const std::function<void(cairo_t*)>& paint) {
    GdkWindow* window = gtk_widget_get_window(top_);
    const auto [width, height] = size;
    if (!window || width <= 0 || height <= 0) return;
    const int scale = gdk_window_get_scale_factor(window);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(picture, scale, scale);
    cairo_t* cr = cairo_create(picture);
    rendering_ = true;
    paint(cr);
    rendering_ = false;
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    // The toolkit's paint of a frame reaches the display on its own time
    // (the page's frame is read back from the graphics library first), the
    // frame before may still be on its way: only what both draw shows.
    auto drawn = drawn_parts(picture);
    auto shown = last_drawn_ ? common_parts(drawn, *last_drawn_) : drawn;
    // What this frame draws beyond the one before shows with the next
    // frame, which a page at rest does not paint by itself: it is asked for
    // (a window whose first frame drew nothing stayed empty otherwise).
    const bool waits_for_a_frame = !parts_beyond(drawn, shown).empty();
    last_drawn_ = std::move(drawn);
    // Parts coming into the shape have no pixels on the display yet: it
    // paints them from the window's ground the moment they come in, until
    // the toolkit paints them.
    if (!parts_beyond(shown, shown_.value_or(std::vector<platform::Rect>{})).empty()) {
        set_window_ground(window, true, size, [picture](cairo_t* ground) {
            cairo_set_operator(ground, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(ground, picture, 0, 0);
            cairo_paint(ground);
        });
    }
    apply(std::move(shown));
    if (waits_for_a_frame && gtk_widget_get_mapped(top_)) gtk_widget_queue_draw(top_);
    cairo_surface_destroy(picture);
}

void WindowShape::apply(std::vector<platform::Rect> parts) {
    if (shown_ == parts) return;
    const unsigned long window = xid();
    if (!window || !platform::show_only(window, parts)) return;
    shown_ = std::move(parts);
    // The toolkit may paint only what the page changed, and its paints
    // reach the display on their own time, clipped to the shape they meet
    // there: painted whole once more, the window has its frame everywhere
    // the shape now shows.
    if (gtk_widget_get_mapped(top_)) gtk_widget_queue_draw(top_);
}

void WindowShape::on_composited_changed() {
    if (blended()) {
        // Blended from now on: whole, as under any compositing manager, and
        // showing what the toolkit paints.
        last_drawn_.reset();
        if (!shown_) return;
        if (const unsigned long window = xid()) platform::show_whole(window);
        if (GdkWindow* window = gtk_widget_get_window(top_)) clear_window_ground(window);
        shown_.reset();
        return;
    }
    // Shaped from its next frame; a hidden window shows nothing meanwhile.
    if (gtk_widget_get_mapped(top_)) gtk_widget_queue_draw(top_);
    else hide_all();
}

}  // namespace norvik::shell
