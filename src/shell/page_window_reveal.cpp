#include "shell/page_window.h"

#include <algorithm>
#include <cstddef>

#include "shell/loggers.h"
#include "shell/resting_picture.h"

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

// How a shown window waits for its page to draw before anyone sees it, and
// how it then comes into view.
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

void PageWindow::show(bool present, guint32 stamp) {
    // A window on screen needs its page now, whatever else it waited for.
    load_declared_page();
    GtkWidget* w = GTK_WIDGET(window_);
    if (!gtk_widget_get_visible(w)) shown_with_resting_ = false;
    // A see-through window's empty view is clear where a compositing
    // manager blends it, so there only an opaque one waits; without one its
    // clear pixels are black.
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w));
    const bool shows_empty_view = !decl_.transparent || !composited;
    // A page that returns to its first state waits to be seen at rest once,
    // so that its picture can stand in for the frames it left behind.
    const bool rest_unpictured = decl_.keep_loaded && !decl_.reset_hook.empty() && !resting_.held();
    if ((shows_empty_view || frame_stale_ || rest_unpictured) && !page_seen_ && !reveal_pending_ &&
        !gtk_widget_get_visible(w)) {
        reveal_pending_ = true;
        if (frame_stale_ && resting_picture_fits()) {
            // The page at rest stands in for its last frame: the window shows
            // at once, as any other, until the page has drawn its reset.
            show_resting_picture();
        } else if (composited) {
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
        reveal_asked_ = std::chrono::steady_clock::now();
        show_anyway_within(decl_.show_anyway_after);
        // A page that drew before the window was last hidden is not asked
        // again: its pixels are checked at once.
        if (painted_) page_painted();
        else if (loaded_) ask_first_frame();
    }
    // A window given the keyboard is not left unseen while the user types
    // into it: a kept one shows its page's last frame once a person would
    // notice it missing; one whose page never drew, with nothing to show
    // but an empty view, waits a little longer for its first frame. One
    // showing its page at rest is seen already.
    if (present && reveal_pending_ && !showing_resting_) {
        show_anyway_within(frame_stale_ ? kFocusedShowsWithin : kFocusedFirstShowsWithin);
    }
    present_ = present ? std::optional(stamp) : std::nullopt;
    if (present) gtk_window_present_with_time(window_, stamp);
    else gtk_widget_show(w);
}

void PageWindow::show_anyway_within(std::chrono::milliseconds bound) {
    const auto due = std::chrono::steady_clock::now() + bound;
    if (reveal_fallback_ && reveal_due_ <= due) return;
    if (reveal_fallback_) g_source_remove(reveal_fallback_);
    reveal_due_ = due;
    reveal_fallback_ = g_timeout_add(static_cast<guint>(bound.count()), +[](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<PageWindow*>(self_ptr);
        self->reveal_fallback_ = 0;
        const auto waited = std::chrono::steady_clock::now() - self->reveal_asked_;
        shell_log()->warn("finestra {}: la pagina non ha disegnato in {} ms, la mostro comunque", self->label(),
                          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
        self->reveal();
        return G_SOURCE_REMOVE;
    }, this);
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
    // A window shown before its page (it waited too long) still has its
    // page seen at rest once it shows, for its next showing.
    const bool for_picture = !reveal_pending_ && !page_seen_ && picture_wanted();
    if ((!reveal_pending_ && !for_picture) || after_paint_) return;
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
                                        // The display's pixels of a window held off the screen
                                        // are not kept, and those of one showing its page at
                                        // rest show that picture.
                                        const bool own_pixels = self->held_at_ || self->showing_resting_;
                                        if (!(own_pixels ? view_shows_page(view) : shows_page(view))) {
                                            ++self->blank_paints_;
                                            return;
                                        }
                                        self->page_seen_ = true;
                                        if (self->reveal_pending_) {
                                            self->reveal();
                                            return;
                                        }
                                        self->stop_reveal_wait();
                                        self->keep_resting_picture();
                                    }),
                                    this);
    gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void PageWindow::reveal() {
    stop_reveal_wait();
    reveal_pending_ = false;
    frame_stale_ = false;
    if (std::exchange(showing_resting_, false)) {
        uncover();
        gtk_widget_queue_draw(GTK_WIDGET(window_));
    }
    if (page_seen_) keep_resting_picture();
    else if (painted_) page_painted();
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
    const std::pair size{gdk_window_get_width(window), gdk_window_get_height(window)};
    const auto page = [this](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(window_), cr); };
    if (shape_) shape_->fit(size, page);
    if (set_window_ground(window, decl_.transparent, size, page)) covered_ = size;
}

void PageWindow::uncover() {
    if (!covered_) return;
    covered_.reset();
    // Left in place, the picture would paint a larger window's new parts
    // with copies of the page, and stay in the display's memory.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_))) clear_window_ground(window);
}

std::optional<std::pair<int, int>> PageWindow::mapping_size() const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window) return std::nullopt;
    // A size asked of the hidden window reaches the display before the
    // showing does (the bar grown by an answer is asked back to its size at
    // rest as it opens again).
    if (resize_on_its_way_) return resize_on_its_way_->asked;
    return std::pair{gdk_window_get_width(window), gdk_window_get_height(window)};
}

bool PageWindow::resting_picture_fits() const {
    const auto size = mapping_size();
    return size && resting_.fits(*size);
}

void PageWindow::show_resting_picture() {
    showing_resting_ = true;
    shown_with_resting_ = true;
    shell_log()->debug("finestra {}: mostrata con la pagina a riposo finché la pagina non ridisegna", label());
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    const auto size = mapping_size();
    // The display paints it from the moment the window maps, before this
    // program has drawn anything; the toolkit's paints draw it too.
    const auto picture = [this](cairo_t* cr) { resting_.paint(cr); };
    if (size && shape_) shape_->fit(*size, picture);
    if (size && set_window_ground(window, decl_.transparent, *size, picture)) covered_ = size;
    // Sized on the display itself before it maps: the toolkit sends a size
    // asked of a hidden window only after the window has mapped, and may
    // not have heard yet of the size the window last took (a bar closed
    // right after an answer grew it). The window would show a moment at
    // that size, the picture repeated over the difference.
    if (size && GDK_IS_X11_WINDOW(window)) {
        XResizeWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), static_cast<unsigned>(size->first),
                      static_cast<unsigned>(size->second));
    }
}

void PageWindow::keep_resting_picture() {
    // Only a page that returns to its first state has one to show, and only
    // as that state: nothing typed, clicked or told since.
    if (!decl_.keep_loaded || decl_.reset_hook.empty() || !untouched_) return;
    // Under the pointer it may show hovered parts: such a picture is taken
    // only when none fits the window. Without one, a window closed and shown
    // again under the pointer, where the user left it, waited unseen for its
    // page, every time, though it had the focus.
    if (pointer_over() && resting_picture_fits()) return;
    resting_.take(GTK_WIDGET(window_));
}

bool PageWindow::picture_wanted() const {
    return decl_.keep_loaded && !decl_.reset_hook.empty() && untouched_ && !resting_picture_fits();
}

bool PageWindow::pointer_over() const {
    GtkWidget* top = GTK_WIDGET(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    int px = 0, py = 0;
    gdk_device_get_position(pointer, nullptr, &px, &py);
    // Where the window is, or shows once its page is drawn, frame and all.
    const auto [x, y] = position();
    const platform::FrameExtents frame = frame_.value_or(platform::FrameExtents{});
    const int width = gtk_widget_get_allocated_width(top) + frame.left + frame.right;
    const int height = gtk_widget_get_allocated_height(top) + frame.top + frame.bottom;
    return px >= x && px < x + width && py >= y && py < y + height;
}

void PageWindow::stop_reveal_wait() {
    if (reveal_fallback_) g_source_remove(reveal_fallback_);
    reveal_fallback_ = 0;
    if (after_paint_) g_signal_handler_disconnect(after_paint_clock_, after_paint_);
    after_paint_ = 0;
    g_clear_object(&after_paint_clock_);
}

}  // namespace norvik::shell
