// The display's time is read with a round trip (a property changed on a
// window of our own, whose change the display stamps): every event it made
// before that is then in the toolkit's queue, and a callback of the lowest
// priority runs only once the toolkit has handled all of them. The window
// is the display's alone, unknown to the toolkit, which never sees its
// event: the round trip takes it out of the queue.
#include "platform/display_time.h"

#include <algorithm>
#include <optional>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/x11_properties.h"

namespace norvik::platform {
namespace {

class ClockWait final : public DisplayTimeWait {
public:
    // Without `at`, once the main loop has had the events made until now.
    ClockWait(Display* dpy, Window clock, std::optional<DisplayTime> at, std::function<void(DisplayTime)> then)
        : dpy_(dpy), clock_(clock), at_(at), then_(std::move(then)) {}
    ~ClockWait() override {
        if (source_) g_source_remove(source_);
        XDestroyWindow(dpy_, clock_);
        XFlush(dpy_);
    }

    // The display's time. Asked twice: input it stamped just before the
    // first answer, still on its way through the display then, has been
    // sent out by the second.
    DisplayTime now() const {
        const Atom stamp = x11::atom(dpy_, "NORVIK_DISPLAY_TIME");
        const unsigned char nothing = 0;
        XChangeProperty(dpy_, clock_, stamp, stamp, 8, PropModeReplace, &nothing, 1);
        XChangeProperty(dpy_, clock_, stamp, stamp, 8, PropModeReplace, &nothing, 1);
        XEvent first, second;
        const auto on_clock = +[](Display*, XEvent* e, XPointer w) -> Bool {
            return e->type == PropertyNotify && e->xproperty.window == reinterpret_cast<Window>(w);
        };
        XIfEvent(dpy_, &first, on_clock, reinterpret_cast<XPointer>(clock_));
        XIfEvent(dpy_, &second, on_clock, reinterpret_cast<XPointer>(clock_));
        return static_cast<DisplayTime>(first.xproperty.time);
    }

    void look() {
        const DisplayTime now = this->now();
        if (at_ && later_on_display(*at_, now)) {
            // The display's clock runs at the pace of ours.
            const auto left = static_cast<guint>(std::max<std::int32_t>(1, static_cast<std::int32_t>(*at_ - now)));
            source_ = g_timeout_add(left, +[](gpointer self) -> gboolean {
                auto* wait = static_cast<ClockWait*>(self);
                wait->source_ = 0;
                wait->look();
                return G_SOURCE_REMOVE;
            }, this);
            return;
        }
        reached_ = now;
        when_handled();
    }

    // Calls back once the toolkit has handled every event it has read: the
    // callback runs below the toolkit's events, once none is left. The
    // toolkit holds its events back while it paints a frame, and an idle
    // moment may come meanwhile: they are waited for.
    void when_handled() {
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer self) -> gboolean {
            auto* wait = static_cast<ClockWait*>(self);
            wait->source_ = 0;
            if (wait->events_waiting()) {
                wait->source_ = g_timeout_add(1, +[](gpointer again) -> gboolean {
                    static_cast<ClockWait*>(again)->source_ = 0;
                    static_cast<ClockWait*>(again)->when_handled();
                    return G_SOURCE_REMOVE;
                }, wait);
                return G_SOURCE_REMOVE;
            }
            // The callback may end the wait, and this object with it.
            auto then = std::move(wait->then_);
            then(wait->reached_);
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }

    // Whether events the display made are still in the queues, read but not
    // handled.
    bool events_waiting() const {
        if (XEventsQueued(dpy_, QueuedAlready) > 0) return true;
        GdkEvent* queued = gdk_display_peek_event(gdk_display_get_default());
        if (!queued) return false;
        gdk_event_free(queued);
        return true;
    }

private:
    Display* dpy_;
    Window clock_;
    std::optional<DisplayTime> at_;
    DisplayTime reached_ = 0;
    std::function<void(DisplayTime)> then_;
    guint source_ = 0;
};

std::unique_ptr<DisplayTimeWait> wait_for_display(std::optional<DisplayTime> at,
                                                  std::function<void(DisplayTime now)> then) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window clock = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                       CWEventMask, &attributes);
    if (!clock) return nullptr;
    auto wait = std::make_unique<ClockWait>(dpy, clock, at, std::move(then));
    wait->look();
    return wait;
}

}  // namespace

std::unique_ptr<DisplayTimeWait> when_display_time_reaches(DisplayTime at,
                                                           std::function<void(DisplayTime now)> then) {
    return wait_for_display(at, std::move(then));
}

std::unique_ptr<DisplayTimeWait> when_display_input_handled(std::function<void(DisplayTime now)> then) {
    return wait_for_display(std::nullopt, std::move(then));
}

}  // namespace norvik::platform
