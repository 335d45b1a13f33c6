/*
 * Plays the source side of an XDND drag over a display connection of its own, so a test can hand
 * files to another program's window. drop_files_on_window turns the paths into a URI list and
 * gives it to a Drop, whose run() claims the selection, then sends enter, position and drop in
 * that order, waiting for the target's reply after the last two. All those waits go through
 * wait_for, which also serves the target's requests for the data and shares one deadline.
 * norvik_window_of finds a window by process, title and shape, and drop_on_pet repeats search and
 * drop until the log confirms the arrival.
 */
#include "app/xdnd_drop.h"

#include "app/run_support.h"
#include "support/child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace norvik::test {
namespace {
using Clock = std::chrono::steady_clock;

// The highest protocol version offered. The enter message carries the smaller of this and the
// target's own in its top byte: a target at 4 gets 4 << 24, that is 0x04000000.
constexpr long kOurVersion = 5;

// An X error (the target window gone, say) must fail the drop, not end the
// test process, which is what Xlib's own handler does.
int note_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// One drop from start to end. The display is borrowed and must outlive the object, because the
// destructor still sends requests on it.
class Drop {
public:
    Drop(Display* dpy, Window target, std::string uri_list, Clock::time_point deadline,
         std::optional<std::pair<int, int>> at)
        : dpy_(dpy), target_(target), data_(std::move(uri_list)), deadline_(deadline), at_(at) {
        const auto atom = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
        aware_ = atom("XdndAware");
        enter_ = atom("XdndEnter");
        position_ = atom("XdndPosition");
        status_ = atom("XdndStatus");
        leave_ = atom("XdndLeave");
        drop_ = atom("XdndDrop");
        finished_ = atom("XdndFinished");
        selection_ = atom("XdndSelection");
        copy_ = atom("XdndActionCopy");
        targets_ = atom("TARGETS");
        uri_list_ = atom("text/uri-list");
        // Never mapped, so nothing appears on screen. The window exists to own the selection and
        // to be the address the target replies to.
        source_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
        // Without this mask the PropertyNotify that server_time waits for would not come. Client
        // messages and selection requests need no mask.
        XSelectInput(dpy, source_, PropertyChangeMask);
    }
    ~Drop() {
        XDestroyWindow(dpy_, source_);
        XFlush(dpy_);
    }

    std::expected<void, std::string> run() {
        const auto version = target_version();
        if (!version) return std::unexpected(std::string("the window takes no drops (no XdndAware)"));
        const auto time = server_time();
        if (!time) return std::unexpected(std::string("no time stamp from the X server"));
        XSetSelectionOwner(dpy_, selection_, source_, *time);
        // XSetSelectionOwner reports nothing back, and the server ignores a claim with an outdated
        // time, so asking for the owner is how a failed claim shows.
        if (XGetSelectionOwner(dpy_, selection_) != source_) return std::unexpected(std::string("XdndSelection not ours"));

        const auto point = point_on_root();
        if (!point) return std::unexpected(std::string("the window has no geometry"));
        // Bit 0 of the first value stays clear, which tells the target that the types are listed
        // in the message itself, here just the one.
        send(enter_, std::min(*version, kOurVersion) << 24, static_cast<long>(uri_list_), None, None);
        // Root coordinates share one value, x in the high 16 bits and y in the low: 300, 200
        // becomes 300 * 65536 + 200 = 19661000.
        send(position_, 0, (static_cast<long>(point->first) << 16) | point->second, static_cast<long>(*time),
             static_cast<long>(copy_));
        const auto status = wait_for_message(status_);
        if (!status) return std::unexpected(std::string("no XdndStatus after XdndPosition"));
        if ((status->xclient.data.l[1] & 1) == 0) {
            // After a refusal no drop will follow, so the target is told that the drag has left
            // and can forget it.
            send(leave_, 0, 0, 0, 0);
            return std::unexpected(std::string("the window refused the files"));
        }
        send(drop_, 0, static_cast<long>(*time), 0, 0);
        const auto finished = wait_for_message(finished_);
        if (!finished) return std::unexpected(std::string("no XdndFinished after XdndDrop"));
        if ((finished->xclient.data.l[1] & 1) == 0) return std::unexpected(std::string("the window did not take the drop"));
        return {};
    }

private:
    std::optional<long> target_version() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        // A window without the property still yields Success, with a null value, so both have to
        // be tested.
        if (XGetWindowProperty(dpy_, target_, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) !=
                Success ||
            !value) {
            return std::nullopt;
        }
        std::unique_ptr<unsigned char, int (*)(void*)> owned(value, XFree);
        if (format != 32 || count != 1) return std::nullopt;
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, so the value is
        // read through Atom and not through a 32-bit type.
        return static_cast<long>(*reinterpret_cast<Atom*>(value));
    }

    // A real server time stamp: the selection's ownership and the drop's
    // conversion must agree on it, and CurrentTime is not one.
    std::optional<Time> server_time() {
        // Appending zero bytes leaves the property's content alone, yet the server still announces
        // a change, and that event carries its current time.
        XChangeProperty(dpy_, source_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        const auto e = wait_for([&](const XEvent& ev) { return ev.type == PropertyNotify && ev.xproperty.window == source_; });
        if (!e) return std::nullopt;
        return e->xproperty.time;
    }

    std::optional<std::pair<int, int>> point_on_root() {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, target_, &a)) return std::nullopt;
        // With no point given, a 160 by 200 window is hit at 80, 100; if its corner lies at 500,
        // 300 on the root, the result is 580, 400.
        const auto [in_x, in_y] = at_.value_or(std::pair{a.width / 2, a.height / 2});
        int x = 0, y = 0;
        Window child = None;
        if (!XTranslateCoordinates(dpy_, target_, DefaultRootWindow(dpy_), in_x, in_y, &x, &y, &child)) {
            return std::nullopt;
        }
        return std::pair{x, y};
    }

    void send(Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = dpy_;
        e.xclient.window = target_;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        // An empty event mask delivers the event to the client that created the window, whatever
        // events it has selected.
        XSendEvent(dpy_, target_, False, NoEventMask, &e);
        XFlush(dpy_);
    }

    // The target asks for the files while the drop is under way.
    void answer(const XSelectionRequestEvent& r) {
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.display = dpy_;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        // None tells the requestor that the conversion was refused; it stays so unless a branch
        // below has stored the data.
        n.property = None;
        // Old clients may leave the property out; the convention is then to use the target atom as
        // its name.
        const Atom property = r.property == None ? r.target : r.property;
        if (r.selection == selection_ && r.target == uri_list_) {
            XChangeProperty(dpy_, r.requestor, property, uri_list_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
            n.property = property;
        } else if (r.selection == selection_ && r.target == targets_) {
            const Atom offered[] = {targets_, uri_list_};
            XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            n.property = property;
        }
        // The notice goes out after the property is written, since the requestor reads the
        // property as soon as it hears of it.
        XEvent out{};
        out.xselection = n;
        XSendEvent(dpy_, r.requestor, False, NoEventMask, &out);
        XFlush(dpy_);
    }

    // Status and finished messages both name their sender in the first value, so a message about
    // another window is passed over.
    std::optional<XEvent> wait_for_message(Atom type) {
        return wait_for([&](const XEvent& ev) {
            return ev.type == ClientMessage && ev.xclient.message_type == type &&
                   static_cast<Window>(ev.xclient.data.l[0]) == target_;
        });
    }

    // Events that do not match are consumed and lost, so callers must wait for replies in the
    // order the protocol sends them.
    std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& wanted) {
        for (;;) {
            // Xlib may already have read events off the socket, and poll would not report those,
            // so the queue is emptied before sleeping.
            while (XPending(dpy_) > 0) {
                XEvent ev{};
                XNextEvent(dpy_, &ev);
                // The target fetches the list between the drop and its finished message;
                // unanswered, it could not get the files while run() waits for it.
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
                if (wanted(ev)) return ev;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            // Sleeps at most 200 ms at a time: with 850 ms left it waits 200, then looks at queue
            // and clock again. The result of poll is not needed for that.
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        }
    }

    Display* dpy_;
    Window target_;
    std::string data_;
    Clock::time_point deadline_;
    std::optional<std::pair<int, int>> at_;
    Window source_ = None;
    Atom aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, copy_, targets_, uri_list_;
};

}  // namespace

std::expected<void, std::string> drop_files_on_window(const std::string& display, unsigned long window,
                                                      const std::vector<std::filesystem::path>& files,
                                                      std::chrono::milliseconds limit,
                                                      std::optional<std::pair<int, int>> at) {
    std::string uris;
    for (const auto& f : files) {
        gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
        // GLib gives null for a relative path, for one. A single bad path ends the call before any
        // connection is opened.
        if (!uri) return std::unexpected("no address for " + f.string());
        uris += uri;
        uris += "\r\n";
        g_free(uri);
    }
    std::unique_ptr<Display, DisplayClose> dpy(XOpenDisplay(display.c_str()));
    if (!dpy) return std::unexpected("cannot open display " + display);
    XSetErrorHandler(note_x_error);
    // The temporary Drop is destroyed at the end of this statement, before dpy closes the
    // connection its destructor uses.
    return Drop(dpy.get(), window, std::move(uris), Clock::now() + limit, at).run();
}

std::optional<unsigned long> norvik_window_of(const std::string& display, int pid, int width, int height) {
    const std::string ids = command_output("DISPLAY=" + display + " xdotool search --all --onlyvisible --pid " +
                                           std::to_string(pid) + " --name '^Norvik$' 2>/dev/null");
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(display.c_str()), XCloseDisplay);
    if (!dpy) return std::nullopt;
    std::size_t start = 0;
    for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
        const unsigned long id = std::stoul(ids.substr(start, end - start));
        XWindowAttributes a{};
        // Cross-multiplying compares the ratios without rounding, so a scaled window matches too:
        // 320 by 400 against 160:200 gives 64000 on both sides. A width of 0 is ruled out first,
        // as 0 by 0 would fit any ratio.
        if (XGetWindowAttributes(dpy.get(), id, &a) && a.width > 0 && a.width * height == a.height * width) return id;
    }
    return std::nullopt;
}

std::expected<void, std::string> drop_on_pet(const std::string& display, int pid,
                                             const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& log, std::chrono::milliseconds limit) {
    const std::string heard = "drop di " + std::to_string(files.size()) + " file";
    std::string failure = "no drop heard";
    const bool arrived = wait_until(
        [&] {
            // Looked up afresh on each attempt, since the window may not exist yet on the first
            // ones.
            const auto pet = norvik_window_of(display, pid, 160, 200);
            const auto dropped = pet ? drop_files_on_window(display, *pet, files, std::chrono::seconds(60))
                                     : std::unexpected(std::string("no pet window"));
            if (!dropped) failure = dropped.error();
            // The log decides, not the result of the drop: it is consulted even after a failed
            // one, and a completed drop the page did not log is repeated.
            return wait_until([&] { return log_contains(log, heard); }, std::chrono::seconds(30));
        },
        limit);
    if (!arrived) return std::unexpected(failure);
    return {};
}

}  // namespace norvik::test
