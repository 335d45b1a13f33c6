// A shown window waits for its page before it shows (see-through to the
// compositing manager, or held off the screen without one), so that it never
// shows an empty view; a window kept with its page draws its reset while it
// is put aside.
#include "shell/page_window.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "shell/loggers.h"

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

namespace norvik::shell {
namespace {

// Settles once the page has begun its second frame, so its first one has
// been drawn and handed to the window.
constexpr std::string_view kSecondFrameBody =
    "await new Promise((settle) => requestAnimationFrame(() => requestAnimationFrame(settle))); return true;";

// Whether an image holds more than one colour.
bool varied(const guchar* data, int width, int height, int stride, int channels) {
    for (int row = 0; row < height; ++row) {
        const guchar* line = data + static_cast<std::ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            if (!std::equal(line + col * channels, line + (col + 1) * channels, data)) return true;
        }
    }
    return false;
}

// Whether the window's own pixels on the display, where the view is, show
// a page: an engine that has not yet received the page's frame leaves them
// one colour (its white ground, the toolkit's window ground). Unreadable
// pixels tell nothing, and the window is not kept hidden on their account.
bool shows_page(GtkWidget* view) {
    GtkWidget* top = gtk_widget_get_toplevel(view);
    GdkWindow* window = gtk_widget_get_window(top);
    GtkAllocation area{};
    gtk_widget_get_allocation(view, &area);
    int x = 0, y = 0;
    if (!window || area.width <= 0 || area.height <= 0 ||
        !gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y)) {
        return true;
    }
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, x, y, area.width, area.height);
    if (!pixels) return true;
    const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
    const bool shown = varied(gdk_pixbuf_read_pixels(pixels), width, height, stride, channels);
    g_object_unref(pixels);
    return shown;
}

// The same question for a window held off the screen, whose pixels the
// display does not keep: the view as the toolkit would paint it now.
bool view_shows_page(GtkWidget* view) {
    const int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
    if (width <= 0 || height <= 0) return true;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const bool shown = varied(cairo_image_surface_get_data(surface), width, height,
                              cairo_image_surface_get_stride(surface), 4);
    cairo_surface_destroy(surface);
    return shown;
}

}  // namespace

void PageWindow::wait_for_page(bool composited) {
    reveal_pending_ = true;
    GtkWidget* w = GTK_WIDGET(window_);
    if (composited) {
        // Set on the X window for the compositing manager alone: the
        // toolkit still paints the view in full, and the engine needs
        // those paints to go on to its next frame.
        gdk_window_set_opacity(gtk_widget_get_window(w), 0);
    } else {
        // Without a compositing manager opacity does nothing: the window
        // is shown beyond the screen's edge, out of the window manager's
        // hands (which would put it back on the screen, in its frame),
        // and handed to it at its place once its page shows.
        hold_off_screen();
    }
    // A page that never draws (it hangs, its process is gone) must not
    // keep its window invisible for good. A busy machine takes many
    // seconds to draw a page the first time: shown sooner, the window
    // would show the toolkit's empty ground, the flash the wait prevents.
    const auto anyway = static_cast<guint>(decl_.show_anyway_after.count());
    reveal_fallback_ = g_timeout_add(anyway, +[](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<PageWindow*>(self_ptr);
        self->reveal_fallback_ = 0;
        shell_log()->warn("finestra {}: la pagina non ha disegnato in {} ms, la mostro comunque", self->label(),
                          self->decl_.show_anyway_after.count());
        self->reveal(false);
        return G_SOURCE_REMOVE;
    }, this);
    // A page that drew before the window was last hidden is not asked
    // again: its pixels are checked at once.
    if (painted_) page_painted();
    else if (loaded_) ask_first_frame();
}

void PageWindow::settle_aside() {
    // Unseen and out of the way: no pixel, no clicks, and out of the window
    // manager's hands, which would otherwise treat the mapping as a window
    // that may take the keyboard (and, when it goes again, move the focus
    // back and forth under a hold of the keys for the next opening).
    settling_ = true;
    GtkWidget* w = GTK_WIDGET(window_);
    gtk_widget_realize(w);
    gdk_window_set_override_redirect(gtk_widget_get_window(w), TRUE);
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w, empty);
    cairo_region_destroy(empty);
    wait_for_page(true);
    gtk_widget_show(w);
}

void PageWindow::stop_settling() {
    settling_ = false;
    gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window_)), FALSE);
    set_click_through(click_through_);
}

bool PageWindow::on_the_root() const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &root, &parent, &children, &count)) {
        return false;
    }
    if (children) XFree(children);
    return parent == root;
}

void PageWindow::settle_once_let_go() {
    // Hidden, the window is still in the window manager's frame until the
    // manager lets it go and puts it back on the root: mapped in the
    // meantime it would show nowhere and never draw.
    if (on_the_root()) {
        settle_aside();
        return;
    }
    awaiting_root_ = true;
    if (root_filter_) return;
    root_filter_ = true;
    gdk_window_add_filter(gtk_widget_get_window(GTK_WIDGET(window_)), on_window_event, this);
}

GdkFilterReturn PageWindow::on_window_event(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<PageWindow*>(self_ptr);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != ReparentNotify || !self->awaiting_root_) return GDK_FILTER_CONTINUE;
    const XReparentEvent& moved = event->xreparent;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(moved.display, moved.window, &attributes) || moved.parent != attributes.root) {
        return GDK_FILTER_CONTINUE;
    }
    self->awaiting_root_ = false;
    // Once the toolkit has seen the event too.
    if (!self->settle_source_) {
        self->settle_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, +[](gpointer p) -> gboolean {
            auto* w = static_cast<PageWindow*>(p);
            w->settle_source_ = 0;
            // Shown again meanwhile, that showing waits for the page instead;
            // put aside once more and not yet let go, the next event settles it.
            if (!gtk_widget_get_visible(GTK_WIDGET(w->window_)) && w->frame_stale_ && !w->settling_ && w->on_the_root()) {
                w->awaiting_root_ = false;
                w->settle_aside();
            }
            return G_SOURCE_REMOVE;
        }, self, nullptr);
    }
    return GDK_FILTER_CONTINUE;
}

// The page is asked for its first frame only while the window is mapped: an
// unmapped view may lay out its page without ever drawing it.
void PageWindow::ask_first_frame() {
    if (frame_asked_) {
        g_cancellable_cancel(frame_asked_);
        g_object_unref(frame_asked_);
    }
    frame_asked_ = g_cancellable_new();
    webkit_web_view_call_async_javascript_function(
        view_, kSecondFrameBody.data(), static_cast<gssize>(kSecondFrameBody.size()), nullptr, nullptr, nullptr,
        frame_asked_,
        +[](GObject* view, GAsyncResult* result, gpointer self_ptr) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            if (cancelled) return;  // the window is gone, or a newer question is out
            auto* self = static_cast<PageWindow*>(self_ptr);
            g_clear_object(&self->frame_asked_);
            // A page replaced meanwhile is asked again once it has loaded.
            if (value) self->page_painted();
        },
        this);
}

void PageWindow::page_painted() {
    painted_ = true;
    if (!reveal_pending_ || after_paint_) return;
    // The page's frame reaches this process on its own way, often after the
    // page has answered: the window turns opaque after the first of its
    // paints whose pixels, read back from the display, show the page. The
    // paint asked for here checks the frame that may already be there;
    // each frame arriving later brings a paint of its own.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window) return;  // not realised: the fallback shows it
    after_paint_clock_ = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(window)));
    after_paint_ = g_signal_connect(after_paint_clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self_ptr) {
                                        auto* self = static_cast<PageWindow*>(self_ptr);
                                        GtkWidget* view = GTK_WIDGET(self->view_);
                                        if (!(self->held_at_ ? view_shows_page(view) : shows_page(view))) {
                                            ++self->blank_paints_;
                                            return;
                                        }
                                        self->page_seen_ = true;
                                        self->reveal();
                                    }),
                                    this);
    gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void PageWindow::reveal(bool page_shown) {
    stop_reveal_wait();
    reveal_pending_ = false;
    if (settling_) {
        // The reset is drawn: the window goes again, its page's last frame
        // the one its next showing shows.
        gtk_widget_hide(GTK_WIDGET(window_));
        stop_settling();
        gdk_window_set_opacity(gtk_widget_get_window(GTK_WIDGET(window_)), 1);
        frame_stale_ = !page_shown;
        page_seen_ = page_shown;
        return;
    }
    frame_stale_ = false;
    if (held_at_) {
        bring_to_place(true);
        return;
    }
    gdk_window_set_opacity(gtk_widget_get_window(GTK_WIDGET(window_)), 1);
}

void PageWindow::hold_off_screen() {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    held_at_ = std::pair{x, y};
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    gdk_window_set_override_redirect(window, TRUE);
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window_)));
    // Past the right edge of every monitor, a little further than needed.
    constexpr int kBeyond = 64;
    const int beyond = gdk_window_get_width(root) + kBeyond;
    gtk_window_move(window_, beyond, y);
    // The toolkit moves a window it showed before only once it is mapped:
    // the display has it there before.
    gdk_window_move(window, beyond, y);
}

void PageWindow::bring_to_place(bool map_again) {
    const auto [x, y] = *std::exchange(held_at_, std::nullopt);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window manager takes a window as it is mapped: it is mapped again,
    // its page already drawn, to be framed and placed like any other.
    if (map_again) gdk_window_hide(window);
    gdk_window_set_override_redirect(window, FALSE);
    gtk_window_move(window_, x, y);
    if (!map_again) return;
    // The display keeps no pixels of an unmapped window: framed at its
    // place, the window would show its bare inside (black where it is
    // see-through) until the toolkit paints it again. The display paints
    // it with its page's frame instead, from the moment it shows.
    cover_with_its_page(window);
    gdk_window_show(window);
    if (present_) gtk_window_present_with_time(window_, *present_);
}

void PageWindow::cover_with_its_page(GdkWindow* window) {
    const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    if (width <= 0 || height <= 0) return;
    // A picture of the display's own kind for the window, which it can
    // paint the window's ground with.
    cairo_surface_t* picture = gdk_window_create_similar_surface(
        window, decl_.transparent ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR, width, height);
    cairo_t* cr = cairo_create(picture);
    gtk_widget_draw(GTK_WIDGET(window_), cr);
    cairo_destroy(cr);
    cairo_pattern_t* ground = cairo_pattern_create_for_surface(picture);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(window, ground);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_pattern_destroy(ground);
    cairo_surface_destroy(picture);
    covered_ = std::pair{width, height};
}

void PageWindow::uncover() {
    if (!covered_) return;
    covered_.reset();
    // Left in place, the picture would paint a larger window's new parts
    // with copies of the page, and stay in the display's memory.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_))) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_pattern(window, nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

void PageWindow::stop_reveal_wait() {
    if (reveal_fallback_) g_source_remove(reveal_fallback_);
    reveal_fallback_ = 0;
    if (after_paint_) g_signal_handler_disconnect(after_paint_clock_, after_paint_);
    after_paint_ = 0;
    g_clear_object(&after_paint_clock_);
}

}  // namespace norvik::shell
