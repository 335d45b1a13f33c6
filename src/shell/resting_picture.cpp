#include "shell/resting_picture.h"

#include <cairo-xlib.h>

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

namespace norvik::shell {

RestingPicture::~RestingPicture() { forget(); }

void RestingPicture::take(GtkWidget* toplevel) {
    forget();
    const int width = gtk_widget_get_allocated_width(toplevel), height = gtk_widget_get_allocated_height(toplevel);
    if (width <= 0 || height <= 0) return;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface_);
    gtk_widget_draw(toplevel, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) forget();
}

void RestingPicture::forget() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
}

bool RestingPicture::fits(std::pair<int, int> size) const {
    return surface_ && cairo_image_surface_get_width(surface_) == size.first &&
           cairo_image_surface_get_height(surface_) == size.second;
}

void RestingPicture::paint(cairo_t* cr) const {
    if (!surface_) return;
    cairo_save(cr);
    // Its see-through parts replace what is below, as the page's would.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_));
    cairo_fill(cr);
    cairo_restore(cr);
}

bool set_window_ground(GdkWindow* window, bool with_alpha, std::pair<int, int> size,
                       const std::function<void(cairo_t*)>& paint) {
    const auto [width, height] = size;
    if (width <= 0 || height <= 0) return false;
    // A picture of the display's own kind for the window, which it can
    // paint the window's ground with without asking this process.
    cairo_surface_t* picture = gdk_window_create_similar_surface(
        window, with_alpha ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR, width, height);
    cairo_t* cr = cairo_create(picture);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    if (GDK_IS_X11_WINDOW(window) && cairo_surface_get_type(picture) == CAIRO_SURFACE_TYPE_XLIB) {
        // Given to the X window itself: the toolkit keeps a ground of its
        // own for its paints and would not hand this one to the display,
        // which then paints whatever lay below as the window maps. The
        // display holds the picture from here on.
        GdkDisplay* display = gdk_window_get_display(window);
        gdk_x11_display_error_trap_push(display);
        XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                   cairo_xlib_surface_get_drawable(picture));
        gdk_x11_display_error_trap_pop_ignored(display);
    } else {
        cairo_pattern_t* ground = cairo_pattern_create_for_surface(picture);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_pattern(window, ground);
        G_GNUC_END_IGNORE_DEPRECATIONS
        cairo_pattern_destroy(ground);
    }
    cairo_surface_destroy(picture);
    return true;
}

void clear_window_ground(GdkWindow* window) {
    if (GDK_IS_X11_WINDOW(window)) {
        XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), 0);
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(window, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace norvik::shell
