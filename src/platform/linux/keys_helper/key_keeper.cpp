// The shortcut is a passive key grab on the root window, for every
// combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock) so it
// works whatever their state, in synchronous keyboard mode: its press freezes
// the keyboard in the server, so every key typed after it waits there, in
// order. A confirmed request for a window that takes text holds the keyboard
// the same way with an active grab. Either hold ends when the focus moves
// from the window that had it (to the window asked for, or to one the user
// chose; not to the one the window manager picks as the window that had it
// goes, nor to a window of its own where it parks the focus meanwhile), on
// a click into the window that has the focus, when the program
// ends it, when the program lets it run and no window is left to take the
// focus, or at its bound; the keys held then go on to the window with the
// focus.
//
// Once a shortcut's hold ends, its grab, still active while the shortcut key
// is down, is let go one key at a time: the key's own release (and its
// repeats) still come here; any other key typed while it is down is replayed
// to the window with the focus as if there had been no grab, and the key's
// release, which then goes there too, is read from the keyboard's state.
#include "platform/linux/keys_helper/key_keeper.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/linux/keys_protocol.h"
#include "platform/linux/x11_key_grabs.h"
#include "platform/linux/x11_properties.h"

namespace norvik::platform::keys {
namespace {

using Clock = std::chrono::steady_clock;

// How often a hold asks the server where the focus is: the window asked for
// takes its keys within this of having the focus.
constexpr int kLookEveryMs = 10;
// How long a hold no window is on its way for waits, with the focus on no
// window, for the window manager to give it to one of its windows.
constexpr auto kPickWait = std::chrono::milliseconds(300);
// How long a line to the program may wait for room: it never fills while the
// program reads, and a program that does not read must not hold the helper.
constexpr auto kSendWait = std::chrono::milliseconds(50);
// How long the rest of a line may take once its start has come.
constexpr auto kLineWait = std::chrono::seconds(1);
// The program's end of the channel is the helper's standard input.
constexpr int kChannelFd = 0;

// Whether `w` is on the screen: mapped, with every window above it mapped.
bool viewable(Display* dpy, Window w) {
    XWindowAttributes a{};
    // A window destroyed since is an error on this connection, which the
    // helper's handler keeps from ending it.
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Whether `top`, a child of the root window, is one the window manager does
// not manage (override-redirect): never a window the user gives the focus
// to, but where a window manager parks it while it has none to give (openbox
// does so as the window that had the focus goes, before it picks the next).
bool unmanaged(Display* dpy, Window top) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, top, &a) && a.override_redirect;
}

// Whether `w` or a window it lies in is one of the program's (the helper's
// parent's), by the process number its toolkit sets on its top-level window.
bool of_the_program(Display* dpy, Window w) {
    static const pid_t program = getppid();
    const Atom pid = x11::atom(dpy, "_NET_WM_PID");
    while (w > PointerRoot) {
        if (const auto number = x11::first_item(dpy, w, pid, XA_CARDINAL)) {
            return static_cast<pid_t>(*number) == program;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        w = parent;
    }
    return false;
}

bool key_is_down(Display* dpy, KeyCode code) {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u;
}

Window focus_of(Display* dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

// The child of the root window that holds `w` (its frame, under a window
// manager), or None.
Window top_level_of(Display* dpy, Window w) {
    while (w > PointerRoot) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
    return None;
}

// Whether the window manager has a window left to give the focus to, other
// than the top-level `gone`: a client of its list on the screen that does
// not refuse the focus (the pet, say, does). Without such a list there is no
// window manager to give it.
bool a_window_may_get_the_focus(Display* dpy, Window root, Window gone) {
    const auto clients = x11::items(dpy, root, x11::atom(dpy, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (!clients) return false;
    for (const unsigned long client : *clients) {
        const Window w = client;
        if (!viewable(dpy, w) || top_level_of(dpy, w) == gone) continue;
        XWMHints* hints = XGetWMHints(dpy, w);
        const bool refuses = hints && (hints->flags & InputHint) && !hints->input;
        if (hints) XFree(hints);
        if (!refuses) return true;
    }
    return false;
}

struct HeldKeyboard {
    enum class Kind { shortcut, request };
    Kind kind;
    std::uint32_t id;
    Clock::time_point since = Clock::now();
    Clock::time_point until;
    // The top-level window that had the focus when the hold began, and the
    // window inside it that had it.
    Window focus_before = None;
    Window focus_inside = None;
    // The top-level window the window manager gave the focus to as the
    // window that had it went, if it did.
    Window picked = None;
    bool clicked_into_focus = false;
    // Whether the user has clicked anywhere since the hold began.
    bool clicked = false;
    // No window is on the way for it (see Yield).
    bool yielded = false;
    // Since when the focus has been on no window, once the window that had
    // it has gone.
    std::optional<Clock::time_point> nowhere_since;
    // The top-level windows mapped since it began.
    std::vector<Window> shown;
};

class Keeper {
public:
    Keeper(Display* dpy, MessageChannel& channel)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), channel_(channel), shortcut_(dpy) {
        // Repeats of a held key come as presses alone, not release and press.
        XkbSetDetectableAutoRepeat(dpy_, True, nullptr);
        watch_clicks();
    }

    int run() {
        tell(Ready{});
        for (;;) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                on_event(event);
            }
            if (held_) {
                if (const auto why = due()) let_go(*why);
            }
            if (release_elsewhere_ && !key_is_down(dpy_, shortcut_.key())) {
                release_elsewhere_ = false;
                released();
            }
            XFlush(dpy_);
            // The round trips above may have read events already.
            if (XEventsQueued(dpy_, QueuedAlready) > 0) continue;
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {kChannelFd, POLLIN, 0}};
            int timeout = -1;
            if (held_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_->until - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, kLookEveryMs));
            } else if (release_elsewhere_) {
                timeout = kLookEveryMs;
            }
            if (poll(fds, 2, timeout) < 0) continue;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                auto line = channel_.receive(kLongestLine, Clock::now() + kLineWait);
                if (!line) return 0;  // the program is gone
                const auto request = decode_request(line->bytes);
                if (!request) return 3;
                std::visit([this](const auto& r) { serve(r); }, *request);
            }
        }
    }

private:
    void tell(const Report& report) { (void)channel_.send(encode(report), nullptr, Clock::now() + kSendWait); }

    // Clicks are watched on the root window as raw events, which come
    // whatever window takes them, so a click into the window that already
    // has the focus ends a hold as a click into another one does (that one
    // by the focus it moves). Without the extension only the focus counts.
    void watch_clicks() {
        int event = 0, error = 0;
        if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &event, &error)) return;
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy_, &major, &minor) != Success) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        if (XISelectEvents(dpy_, root_, &mask, 1) == Success) clicks_watched_ = true;
    }

    void on_event(XEvent& event) {
        if (event.type == GenericEvent && clicks_watched_ && event.xcookie.extension == xi_opcode_) {
            if (XGetEventData(dpy_, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawButtonPress) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    if (raw->detail >= 1 && raw->detail <= 3) on_click();
                }
                XFreeEventData(dpy_, &event.xcookie);
            }
            return;
        }
        if (event.type == MapNotify && held_ && event.xmap.event == root_) held_->shown.push_back(event.xmap.window);
        if (event.type == KeyPress || event.type == KeyRelease) on_key(event);
    }

    // A click into the window that has the focus keeps the focus there: the
    // user has chosen it. A click elsewhere moves the focus or leaves it
    // where it was not chosen, and the hold waits for the focus.
    void on_click() {
        if (!held_) return;
        held_->clicked = true;
        Window pointer_root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy_, root_, &pointer_root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) return;
        const Window focus_top = top_level_of(dpy_, focus_of(dpy_));
        if (focus_top != None && focus_top == child) held_->clicked_into_focus = true;
    }

    void on_key(const XEvent& event) {
        const XKeyEvent& key = event.xkey;
        if (shortcut_.is_key(key) && event.type == KeyRelease) {
            // The release ends the grab the press started.
            release_elsewhere_ = false;
            released();
            return;
        }
        if (shortcut_.is_combination(key)) {
            if (!down_) {
                pressed();
                return;
            }
            // A held key repeats its press: only the first one counts, and
            // the grab goes on one key at a time.
            XAllowEvents(dpy_, SyncKeyboard, CurrentTime);
            return;
        }
        // Typed while the shortcut key was down: it goes, with every key
        // after it, to the window with the focus.
        XAllowEvents(dpy_, ReplayKeyboard, CurrentTime);
        release_elsewhere_ = down_;
    }

    void pressed() {
        down_ = true;
        held_ = start_hold(HeldKeyboard::Kind::shortcut, shortcut_hold_ms_);
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(held_->since.time_since_epoch());
        tell(Pressed{held_->id, static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(at.count(), 0))});
    }

    void released() {
        if (!down_) return;
        down_ = false;
        tell(Released{});
    }

    HeldKeyboard start_hold(HeldKeyboard::Kind kind, std::uint32_t ms) {
        HeldKeyboard h{kind, next_id_++};
        if (next_id_ == 0) next_id_ = 1;
        h.until = h.since + std::chrono::milliseconds(ms);
        h.focus_inside = focus_of(dpy_);
        h.focus_before = top_level_of(dpy_, h.focus_inside);
        // The windows that come onto the screen meanwhile are heard of.
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        return h;
    }

    // Notes the top-level windows mapped since the last look; the other
    // events stay queued, in order.
    void note_shown() {
        XEvent event;
        while (XCheckTypedWindowEvent(dpy_, root_, MapNotify, &event)) {
            if (held_) held_->shown.push_back(event.xmap.window);
        }
    }

    std::optional<Ending> due() {
        // The window asked for has the focus, or the user gave it to another.
        // A move inside the window that had it (a toolkit handing the focus
        // to a child window of its own once it hears it has it, which a busy
        // program does late) is none; nor is a moment with the focus on no
        // window (the window that had it went, and the window manager has
        // yet to give it to another): keys let go then would reach a window
        // nobody chose, or none.
        //
        // Nor is the window the window manager gives the focus to when the
        // window that had it goes without a click of the user's (a program's
        // window closing on its own, such as a result shown for a moment):
        // the hold goes on, and waits for the focus to move from that one.
        // A hold no window is on its way for ends there, though: the keys are
        // for the window the focus goes back to, if there is one left.
        //
        // Nor is a moment with the focus parked on a window the window
        // manager does not manage, unless the user clicked (on the desktop,
        // say) to leave it there: keys let go then reach no window at all.
        //
        // A window of the program's own that came onto the screen since the
        // hold began is the window asked for, though the helper, looking now
        // and then, missed the window manager's pick before it.
        const Window focused = focus_of(dpy_);
        Window focus = top_level_of(dpy_, focused);
        if (focus != None && !held_->clicked && unmanaged(dpy_, focus)) focus = None;
        // With no window left for the window manager to give the focus to,
        // none is coming for a hold no window is on its way for: waiting
        // would only keep back the user's next press of the shortcut.
        // A window manager that gives it to none of those it has makes its
        // pick within milliseconds or not at all. Until it has put the focus
        // somewhere, if only on a window of its own, the keys wait though:
        // the display throws away every key typed while the focus is on no
        // window at all, the shortcut's next press too, which its grab on
        // the root window does not hear then.
        if (focus == None && held_->yielded && (held_->focus_before == None || !viewable(dpy_, held_->focus_before))) {
            const auto now = Clock::now();
            if (!held_->nowhere_since) held_->nowhere_since = now;
            if (focused != None && (!a_window_may_get_the_focus(dpy_, root_, held_->focus_before) ||
                                    now - *held_->nowhere_since >= kPickWait)) {
                return Ending::focus_moved;
            }
        } else {
            held_->nowhere_since.reset();
        }
        if (focus != None && focus != held_->focus_before) {
            if (held_->yielded || held_->clicked || held_->focus_inside <= PointerRoot ||
                viewable(dpy_, held_->focus_inside)) {
                return Ending::focus_moved;
            }
            // The map comes before the focus: read with the focus's answer.
            note_shown();
            if (std::ranges::find(held_->shown, focus) != held_->shown.end() && of_the_program(dpy_, focused)) {
                return Ending::focus_moved;
            }
            if (held_->picked == None) held_->picked = focus;
            if (focus != held_->picked) return Ending::focus_moved;
        }
        if (held_->clicked_into_focus) return Ending::click;
        if (Clock::now() >= held_->until) return Ending::bound;
        return std::nullopt;
    }

    void let_go(Ending why) {
        if (held_->kind == HeldKeyboard::Kind::request) {
            XUngrabKeyboard(dpy_, CurrentTime);
        } else {
            // The grab, still active while the shortcut key is down, lets
            // the keys go one at a time (see on_key).
            XAllowEvents(dpy_, SyncKeyboard, CurrentTime);
        }
        XSelectInput(dpy_, root_, NoEventMask);
        XFlush(dpy_);
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - held_->since).count();
        tell(Ended{held_->id, why, static_cast<std::uint32_t>(std::clamp<long long>(held, 0, kLongestHoldMs))});
        held_.reset();
    }

    void serve(const Take& t) {
        const KeyCode code = XKeysymToKeycode(dpy_, t.keysym);
        if (!code) return tell(Refused{t.serial, Refusal::no_key});
        const auto made = shortcut_.take(code, t.modifiers, GrabModeSync);
        if (!made) return tell(Refused{t.serial, made.error() == BadAccess ? Refusal::taken : Refusal::failed});
        shortcut_hold_ms_ = t.hold_ms;
        tell(Done{t.serial, 0});
    }

    void serve(const Drop& d) {
        // A hold the shortcut's press started ends with it, and so does the
        // grab the press made active.
        if (held_ && held_->kind == HeldKeyboard::Kind::shortcut) let_go(Ending::asked);
        if (down_) XUngrabKeyboard(dpy_, CurrentTime);
        const int error = shortcut_.drop();
        down_ = false;
        release_elsewhere_ = false;
        if (error) return tell(Refused{d.serial, Refusal::failed});
        tell(Done{d.serial, 0});
    }

    void serve(const Hold& h) {
        // Clicks made before the request are not taken for choices made
        // during the hold.
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent event;
            XNextEvent(dpy_, &event);
            on_event(event);
        }
        // The keyboard is held already, by the shortcut's press.
        if (held_ || down_) return tell(Refused{h.serial, Refusal::busy});
        // Pointer events go on as usual: a click may still give the focus
        // to another window, which ends the hold.
        const int grabbed = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeSync, CurrentTime);
        if (grabbed != GrabSuccess) {
            return tell(Refused{h.serial, grabbed == AlreadyGrabbed || grabbed == GrabFrozen ? Refusal::busy
                                                                                              : Refusal::failed});
        }
        held_ = start_hold(HeldKeyboard::Kind::request, h.ms);
        tell(Done{h.serial, held_->id});
    }

    void serve(const End& e) {
        if (held_ && held_->id == e.id) let_go(Ending::asked);
    }

    void serve(const Yield& y) {
        if (held_ && held_->id == y.id) held_->yielded = true;
    }

    // The program's way of knowing the helper is not stopped or stuck.
    void serve(const Ping& p) { tell(Pong{p.serial}); }

    Display* dpy_;
    Window root_;
    MessageChannel& channel_;
    int xi_opcode_ = 0;
    bool clicks_watched_ = false;
    x11::ShortcutGrab shortcut_;
    std::uint32_t shortcut_hold_ms_ = 3000;
    bool down_ = false;
    // Its release goes to another window: the keyboard's state tells it.
    bool release_elsewhere_ = false;
    std::optional<HeldKeyboard> held_;
    std::uint32_t next_id_ = 1;
};

}  // namespace

int keep_keys(Display* dpy, MessageChannel& channel) {
    Keeper keeper(dpy, channel);
    return keeper.run();
}

}  // namespace norvik::platform::keys
