// The monitors and their work areas as the toolkit sees them, refreshed on
// the main thread whenever monitors, the screen size or the panels change,
// and copied out under a lock by any thread.
#include <mutex>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/desktop.h"
#include "platform/linux/x11_properties.h"
#include "platform/text_scale.h"

namespace norvik::platform {
namespace {

// From the toolkit's pixels to physical ones: with a factor of 2, a monitor at x 1920 and 1920
// wide becomes one at x 3840 and 3840 wide.
Rect scaled(const GdkRectangle& g, int factor) {
    return {g.x * factor, g.y * factor, g.width * factor, g.height * factor};
}

// The toolkit's callbacks and refresh() belong to the main thread, as do construction and
// destruction; read() may come from elsewhere. Only areas_ is shared between them, and mutex_
// guards it. The callbacks hold a raw pointer to this object, so the destructor must detach each
// of them.
class GdkMonitorSnapshot final : public MonitorSnapshot {
public:
    explicit GdkMonitorSnapshot(GdkDisplay* display) : display_(display) {
        GdkScreen* screen = gdk_display_get_default_screen(display_);
        handlers_.push_back({G_OBJECT(display_), g_signal_connect_swapped(display_, "monitor-added",
                                                                           G_CALLBACK(schedule), this)});
        handlers_.push_back({G_OBJECT(display_), g_signal_connect_swapped(display_, "monitor-removed",
                                                                           G_CALLBACK(schedule), this)});
        handlers_.push_back(
            {G_OBJECT(screen), g_signal_connect_swapped(screen, "size-changed", G_CALLBACK(schedule), this)});
        handlers_.push_back(
            {G_OBJECT(screen), g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(schedule), this)});
        // Panels and docks that appear, move or change what they reserve make
        // the window manager rewrite the work area on the root window.
        root_ = gdk_screen_get_root_window(screen);
        // Without this mask the server sends no property changes for the root window. The present
        // events are kept in it, since the window is shared with the rest of the process.
        gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root_, on_root_event, this);
        // The first reading is taken at once, so read() has an answer before the main loop has
        // run.
        refresh();
    }

    ~GdkMonitorSnapshot() override {
        gdk_window_remove_filter(root_, on_root_event, this);
        for (auto& [object, id] : handlers_) g_signal_handler_disconnect(object, id);
        // A refresh still queued would otherwise run on a destroyed object.
        if (pending_) g_source_remove(pending_);
    }

    std::vector<MonitorAreas> read() const override {
        std::lock_guard lock(mutex_);
        return areas_;
    }

private:
    // Gathers a burst of signals into one refresh: while pending_ holds a source id, further calls
    // do nothing. The idle call also lets the toolkit finish handling the event that brought the
    // change.
    static void schedule(GdkMonitorSnapshot* self) {
        if (self->pending_) return;
        self->pending_ = g_idle_add(
            [](gpointer p) -> gboolean {
                auto* s = static_cast<GdkMonitorSnapshot*>(p);
                // Cleared before the refresh, so a change signalled during it queues another one,
                // and the destructor does not remove a source that has already ended.
                s->pending_ = 0;
                s->refresh();
                return G_SOURCE_REMOVE;
            },
            self);
    }

    static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* self = static_cast<GdkMonitorSnapshot*>(data);
        const auto* ev = static_cast<XEvent*>(xevent);
        if (ev->type == PropertyNotify) {
            Display* dpy = gdk_x11_display_get_xdisplay(self->display_);
            const Atom a = ev->xproperty.atom;
            // The work area property lists one area per desktop, so switching desktops can change
            // the valid one. The client list changes when a panel's window comes or goes.
            if (a == x11::atom(dpy, "_NET_WORKAREA") || a == x11::atom(dpy, "_NET_CURRENT_DESKTOP") ||
                a == x11::atom(dpy, "_NET_CLIENT_LIST")) {
                schedule(self);
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    void refresh() {
        std::vector<MonitorAreas> out;
        const int count = gdk_display_get_n_monitors(display_);
        const double text = text_scale();
        std::vector<Rect> reserved;
        if (GDK_IS_X11_DISPLAY(display_) && count > 1) {
            // With several monitors many window managers publish one work
            // area for the whole screen: each monitor's own comes from the
            // space the panels reserve.
            Display* dpy = gdk_x11_display_get_xdisplay(display_);
            // A window can vanish while its properties are being read. Outside the trap the
            // resulting X error would by default end the program; here it is discarded.
            gdk_x11_display_error_trap_push(display_);
            const int screen = DefaultScreen(dpy);
            reserved = x11::reserved_areas(dpy, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
            gdk_x11_display_error_trap_pop_ignored(display_);
        }
        for (int i = 0; i < count; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display_, i);
            if (!m) continue;
            const int factor = std::max(gdk_monitor_get_scale_factor(m), 1);
            GdkRectangle geometry{}, work{};
            gdk_monitor_get_geometry(m, &geometry);
            gdk_monitor_get_workarea(m, &work);
            MonitorAreas a;
            a.monitor = scaled(geometry, factor);
            a.work = x11::intersection(a.monitor, scaled(work, factor));
            if (count > 1) a.work = x11::intersection(a.work, x11::work_area_from_struts(a.monitor, reserved));
            // The scale includes the text scale while the areas above use the factor alone: 2 and
            // 1.25 give a scale of 2.5 over areas multiplied by 2.
            a.scale = factor * text;
            out.push_back(a);
        }
        // The new list was built without the lock, which is held only for the exchange: readers
        // never wait for the queries to the display.
        std::lock_guard lock(mutex_);
        areas_ = std::move(out);
    }

    GdkDisplay* display_;
    GdkWindow* root_ = nullptr;
    std::vector<std::pair<GObject*, gulong>> handlers_;
    guint pending_ = 0;
    mutable std::mutex mutex_;
    std::vector<MonitorAreas> areas_;
};

}  // namespace

std::shared_ptr<MonitorSnapshot> start_monitor_snapshot() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    return std::make_shared<GdkMonitorSnapshot>(display);
}

}  // namespace norvik::platform
