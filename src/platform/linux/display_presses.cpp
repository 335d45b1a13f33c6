// Every press anywhere reaches us as a raw event of the input extension,
// asked for on the root window, whichever window or grab takes the press
// itself; a press in one of our windows reaches us also as the toolkit's own
// event, with the same time stamp. Both pass the toolkit's event filter in
// the order the display sent them, before the toolkit handles anything.
#include "platform/display_presses.h"

#include <algorithm>
#include <deque>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// Xlib's macros come last.
#include <X11/extensions/XInput2.h>

namespace norvik::platform {
namespace {

// Enough for every press of the last few seconds, however fast.
constexpr std::size_t kKept = 64;

class RawPresses final : public PressRecord {
public:
    RawPresses(Display* dpy, int opcode) : dpy_(dpy), opcode_(opcode) {
        gdk_window_add_filter(nullptr, on_event, this);
        select(true);
    }
    ~RawPresses() override {
        select(false);
        gdk_window_remove_filter(nullptr, on_event, this);
    }

    bool elsewhere_after(DisplayTime since) const override {
        return std::any_of(anywhere_.begin(), anywhere_.end(), [&](DisplayTime t) {
            return later_on_display(t, since) && std::find(ours_.begin(), ours_.end(), t) == ours_.end();
        });
    }

private:
    static void keep(std::deque<DisplayTime>& times, DisplayTime t) {
        if (times.size() == kKept) times.pop_front();
        times.push_back(t);
    }
    static bool counts(int button) { return button >= 1 && button <= 3; }

    static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<RawPresses*>(self_ptr);
        const auto* event = static_cast<const XEvent*>(xevent);
        if (event->type == ButtonPress) {
            // The toolkit's windows without the input extension's events.
            if (counts(static_cast<int>(event->xbutton.button))) {
                keep(self->ours_, static_cast<DisplayTime>(event->xbutton.time));
            }
            return GDK_FILTER_CONTINUE;
        }
        if (event->type != GenericEvent || event->xcookie.extension != self->opcode_ || !event->xcookie.data) {
            return GDK_FILTER_CONTINUE;
        }
        if (event->xcookie.evtype == XI_RawButtonPress) {
            const auto* raw = static_cast<const XIRawEvent*>(event->xcookie.data);
            if (counts(raw->detail)) keep(self->anywhere_, static_cast<DisplayTime>(raw->time));
            // Asked for by this record alone: the toolkit has nothing to do with it.
            return GDK_FILTER_REMOVE;
        }
        if (event->xcookie.evtype == XI_ButtonPress) {
            const auto* press = static_cast<const XIDeviceEvent*>(event->xcookie.data);
            if (counts(press->detail)) keep(self->ours_, static_cast<DisplayTime>(press->time));
        }
        return GDK_FILTER_CONTINUE;
    }

    // Adds or takes away the raw presses in what this connection asks of
    // the root window for the master devices, leaving the toolkit's own.
    void select(bool on) {
        const Window root = DefaultRootWindow(dpy_);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        int count = 0;
        if (XIEventMask* masks = XIGetSelectedEvents(dpy_, root, &count)) {
            for (int i = 0; i < count; ++i) {
                if (masks[i].deviceid != XIAllMasterDevices) continue;
                std::copy_n(masks[i].mask, std::min<int>(masks[i].mask_len, sizeof bits), bits);
            }
            XFree(masks);
        }
        if (on) XISetMask(bits, XI_RawButtonPress);
        else XIClearMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(dpy_, root, &mask, 1);
        XFlush(dpy_);
    }

    Display* dpy_;
    int opcode_;
    std::deque<DisplayTime> anywhere_;
    std::deque<DisplayTime> ours_;
};

}  // namespace

std::unique_ptr<PressRecord> record_presses() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return nullptr;
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success) return nullptr;
    return std::make_unique<RawPresses>(dpy, opcode);
}

}  // namespace norvik::platform
