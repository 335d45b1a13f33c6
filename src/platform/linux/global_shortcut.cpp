// The global shortcut on X11: a passive key grab on the root window, for
// every combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock)
// so the shortcut works whatever their state. A grab another client holds
// fails with BadAccess, which reads as "already registered".
//
// The grab is made in synchronous keyboard mode on a connection of its own,
// kept by a thread of its own: the shortcut's press freezes the keyboard in
// the server, so every key typed after it waits there for the window the
// press asks for (see x11_keyboard_hold.h), whatever the program's main loop
// is doing. Once that hold ends the grab is let go one key at a time: the
// shortcut key's own release (and its repeats) still come here and end the
// grab; any other key typed while it was down is replayed to the window with
// the focus as if there had been no grab, and the key's release, which then
// goes there too, is read from the keyboard's state.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "core/text_util.h"
#include "platform/global_shortcut.h"
#include "platform/linux/x11_keyboard_hold.h"
#include "platform/linux/x11_properties.h"
#include "platform/named_thread.h"

namespace norvik::platform {
namespace {

struct Combination {
    unsigned modifiers = 0;
    KeySym key = NoSymbol;
};

std::optional<KeySym> key_of(std::string_view k) {
    if (k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z') return XK_a + (k[0] - 'A');
    if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') return XK_0 + (k[0] - '0');
    if (k == "Space") return XK_space;
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'F' && k[1] != '0') {
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(k.data() + 1, k.data() + k.size(), n);
        if (ec == std::errc{} && end == k.data() + k.size() && n >= 1 && n <= 12) return XK_F1 + (n - 1);
    }
    return std::nullopt;
}

std::expected<Combination, std::string> read_combination(std::string_view canonical) {
    Combination c;
    const auto parts = split_at(canonical, '+');
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto p = parts[i];
        if (p == "Ctrl") c.modifiers |= ControlMask;
        else if (p == "Alt") c.modifiers |= Mod1Mask;
        else if (p == "Shift") c.modifiers |= ShiftMask;
        else if (p == "Super") c.modifiers |= Mod4Mask;
        else return std::unexpected("unknown modifier \"" + std::string(p) + "\"");
    }
    const auto key = key_of(parts.back());
    if (!key) return std::unexpected("unknown key \"" + std::string(parts.back()) + "\"");
    c.key = *key;
    return c;
}

// The modifier bit a lock key is mapped to, or 0.
unsigned modifier_of_key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) return 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// The handler, reached on the window event loop's thread: a call posted
// there by the keeper finds it gone once the facility is.
struct Relay {
    ShortcutHandler handler;
    bool alive = true;  // on the event loop's thread only
};

void relay(const std::shared_ptr<Relay>& to, bool pressed, std::unique_ptr<KeyboardCatch> keys) {
    struct Call {
        std::shared_ptr<Relay> relay;
        bool pressed;
        std::unique_ptr<KeyboardCatch> keys;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (call->relay->alive && call->relay->handler) call->relay->handler(call->pressed, std::move(call->keys));
            return G_SOURCE_REMOVE;
        },
        new Call{to, pressed, std::move(keys)}, +[](gpointer data) { delete static_cast<Call*>(data); });
}

bool key_is_down(Display* dpy, KeyCode code) {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u;
}

// How often the keeper reads the keyboard for a release that went elsewhere.
constexpr int kLookForReleaseMs = 10;
// How long a caller waits for the keeper to carry out a request.
constexpr auto kKeeperAnswerLimit = std::chrono::seconds(5);

class X11Shortcuts final : public GlobalShortcuts {
public:
    X11Shortcuts(Display* dpy, ShortcutHandler handler, std::chrono::milliseconds catch_longest)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), relay_(std::make_shared<Relay>(Relay{std::move(handler)})),
          catch_longest_(catch_longest), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        const unsigned num = modifier_of_key(dpy_, XK_Num_Lock);
        const unsigned scroll = modifier_of_key(dpy_, XK_Scroll_Lock);
        // Every combination of the lock modifiers that are mapped.
        std::vector<unsigned> locks{LockMask};
        if (num) locks.push_back(num);
        if (scroll && scroll != num) locks.push_back(scroll);
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            unsigned mask = 0;
            for (std::size_t i = 0; i < locks.size(); ++i) {
                if (subset & (1u << i)) mask |= locks[i];
            }
            lock_variants_.push_back(mask);
            ignored_ |= mask;
        }
        // Repeats of a held key come as presses alone, not release and press.
        XkbSetDetectableAutoRepeat(dpy_, True, nullptr);
        keeper_ = std::thread([this] { keep(); });
    }
    ~X11Shortcuts() override {
        relay_->alive = false;
        (void)on_keeper([this] {
            stopping_ = true;
            return std::expected<void, std::string>{};
        });
        keeper_.join();
        // Closing the connection lets go of its grabs, and of a held keyboard.
        x11::close_own_display(dpy_);
        close(wake_fd_);
    }

    std::expected<void, std::string> release_all() override {
        return on_keeper([this] { return release_grabs(); });
    }

    std::expected<void, std::string> take(std::string_view canonical) override {
        const auto combination = read_combination(canonical);
        if (!combination) return std::unexpected(combination.error());
        return on_keeper([this, c = *combination, text = std::string(canonical)] { return grab(c, text); });
    }

private:
    using Job = std::function<std::expected<void, std::string>()>;
    struct Request {
        Job job;
        std::promise<std::expected<void, std::string>> answer;
    };

    // Runs `job` on the keeper's thread, which alone uses the connection.
    std::expected<void, std::string> on_keeper(Job job) {
        auto request = std::make_shared<Request>(Request{std::move(job), {}});
        auto answer = request->answer.get_future();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
        if (answer.wait_for(kKeeperAnswerLimit) != std::future_status::ready) {
            return std::unexpected(std::string("the keyboard's thread does not answer"));
        }
        return answer.get();
    }

    void run_requests() {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = read(wake_fd_, &count, sizeof count);
        std::vector<std::shared_ptr<Request>> requests;
        {
            std::lock_guard lock(mutex_);
            requests.swap(requests_);
        }
        for (const auto& r : requests) r->answer.set_value(r->job());
    }

    void keep() {
        set_current_thread_name("norvik-hotkey");
        while (!stopping_) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                on_key(event);
            }
            if (hold_ && hold_->due()) let_go();
            if (release_elsewhere_ && !key_is_down(dpy_, key_)) {
                release_elsewhere_ = false;
                released();
            }
            XFlush(dpy_);
            // The round trips above may have read events already.
            if (XEventsQueued(dpy_, QueuedAlready) > 0) continue;
            pollfd fds[3] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
            int timeout = -1;
            if (hold_) {
                fds[2].fd = hold_->wake_fd();
                timeout = hold_->wait_ms();
            } else if (release_elsewhere_) {
                timeout = kLookForReleaseMs;
            }
            poll(fds, 3, timeout);
            if (fds[1].revents & POLLIN) run_requests();
        }
        // The connection's end lets go of a held keyboard too.
        if (hold_) hold_->ended();
    }

    void on_key(const XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const XKeyEvent& key = event.xkey;
        if (key_ && key.keycode == key_ && event.type == KeyRelease) {
            // The release ends the grab the press started.
            release_elsewhere_ = false;
            released();
            return;
        }
        if (key_ && key.keycode == key_ && (key.state & ~ignored_ & 0xFF) == modifiers_) {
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
        auto share = std::make_shared<x11::HoldShare>();
        hold_.emplace(dpy_, share, catch_longest_);
        relay(relay_, true, std::make_unique<x11::HeldKeys>(std::move(share)));
    }

    void released() {
        if (!down_) return;
        down_ = false;
        relay(relay_, false, nullptr);
    }

    // The held keys go on; the grab, still active while the shortcut key
    // is down, lets them go one at a time (see on_key).
    void let_go() {
        XAllowEvents(dpy_, SyncKeyboard, CurrentTime);
        hold_->ended();
        hold_.reset();
    }

    std::expected<void, std::string> release_grabs() {
        x11::last_error() = 0;
        for (const auto& [code, mods] : grabs_) XUngrabKey(dpy_, code, mods, root_);
        XSync(dpy_, False);
        const int error = x11::last_error();
        grabs_.clear();
        key_ = 0;
        down_ = false;
        release_elsewhere_ = false;
        if (error) return std::unexpected("X error " + std::to_string(error));
        return {};
    }

    std::expected<void, std::string> grab(const Combination& combination, const std::string& canonical) {
        const KeyCode code = XKeysymToKeycode(dpy_, combination.key);
        if (!code) return std::unexpected("no key on this keyboard for \"" + canonical + "\"");
        std::vector<std::pair<KeyCode, unsigned>> made;
        for (unsigned lock : lock_variants_) {
            const unsigned mods = combination.modifiers | lock;
            x11::last_error() = 0;
            XGrabKey(dpy_, code, mods, root_, False, GrabModeAsync, GrabModeSync);
            XSync(dpy_, False);
            if (const int error = x11::last_error()) {
                for (const auto& [c, m] : made) XUngrabKey(dpy_, c, m, root_);
                XSync(dpy_, False);
                x11::last_error() = 0;
                if (error == BadAccess) return std::unexpected(std::string(kShortcutTaken) + " (BadAccess)");
                return std::unexpected("X error " + std::to_string(error));
            }
            made.emplace_back(code, mods);
        }
        grabs_.insert(grabs_.end(), made.begin(), made.end());
        key_ = code;
        modifiers_ = combination.modifiers;
        return {};
    }

    Display* dpy_;
    Window root_;
    std::shared_ptr<Relay> relay_;
    std::chrono::milliseconds catch_longest_;
    int wake_fd_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Request>> requests_;
    std::thread keeper_;
    // The keeper's own.
    bool stopping_ = false;
    std::vector<unsigned> lock_variants_;
    unsigned ignored_ = 0;
    std::vector<std::pair<KeyCode, unsigned>> grabs_;
    KeyCode key_ = 0;
    unsigned modifiers_ = 0;
    bool down_ = false;
    // Its release goes to another window: the keyboard's state tells it.
    bool release_elsewhere_ = false;
    std::optional<x11::HoldWatch> hold_;
};

}  // namespace

std::expected<void, std::string> parse_global_shortcut(std::string_view canonical) {
    if (auto c = read_combination(canonical); !c) return std::unexpected(c.error());
    return {};
}

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> install_global_shortcuts(
    ShortcutHandler handler, std::chrono::milliseconds catch_longest) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    if (!GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("not an X11 display"));
    Display* dpy = x11::open_own_display();
    if (!dpy) return std::unexpected(std::string("no connection of its own to the display"));
    return std::make_unique<X11Shortcuts>(dpy, std::move(handler), catch_longest);
}

}  // namespace norvik::platform
