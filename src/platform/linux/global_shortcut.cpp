// The global shortcut on X11: a passive key grab on the root window. It is
// the program's keyboard helper that makes it (see keys_helper_client.h), in
// synchronous keyboard mode, so its press holds every key typed after it for
// the window it asks for, on the helper's clock. A grab another client holds
// fails with BadAccess, which reads as "already registered".
//
// Without the helper the program makes the grab itself, on a connection of
// its own kept by a thread of its own, in asynchronous mode: the press holds
// no key (a hold the program kept itself would freeze the desktop's keyboard
// while the program is stopped), and keys typed while the shortcut key is
// down go nowhere. The grab is made for every combination of the lock
// modifiers (Caps Lock, Num Lock, Scroll Lock) so it works whatever their
// state.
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
#include "platform/linux/keys_helper_client.h"
#include "platform/linux/loggers.h"
#include "platform/linux/x11_key_grabs.h"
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

// The handlers, reached on the window event loop's thread: a call posted
// there by the keeper finds them gone once the facility is.
struct Relay {
    ShortcutHandler handler;
    ShortcutStateHandler state;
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

void relay_state(const std::shared_ptr<Relay>& to, std::optional<std::string> trouble) {
    struct Call {
        std::shared_ptr<Relay> relay;
        std::optional<std::string> trouble;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (call->relay->alive && call->relay->state) call->relay->state(std::move(call->trouble));
            return G_SOURCE_REMOVE;
        },
        new Call{to, std::move(trouble)}, +[](gpointer data) { delete static_cast<Call*>(data); });
}

// How long a caller waits for the keeper to carry out a request.
constexpr auto kKeeperAnswerLimit = std::chrono::seconds(5);

class X11Shortcuts final : public GlobalShortcuts {
public:
    X11Shortcuts(Display* dpy, ShortcutHandler handler)
        : dpy_(dpy), relay_(std::make_shared<Relay>(Relay{std::move(handler), nullptr})),
          wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), shortcut_(dpy) {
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
        // Closing the connection lets go of its grabs.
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
            XFlush(dpy_);
            // The round trips above may have read events already.
            if (XEventsQueued(dpy_, QueuedAlready) > 0) continue;
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) run_requests();
        }
    }

    void on_key(const XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const XKeyEvent& key = event.xkey;
        if (!shortcut_.is_key(key)) return;
        if (event.type == KeyRelease) {
            // The release ends the grab the press started.
            if (down_) relay(relay_, false, nullptr);
            down_ = false;
        } else if (!down_ && shortcut_.is_combination(key)) {
            // A held key repeats its press: only the first one counts.
            down_ = true;
            relay(relay_, true, nullptr);
        }
    }

    std::expected<void, std::string> release_grabs() {
        const int error = shortcut_.drop();
        down_ = false;
        if (error) return std::unexpected("X error " + std::to_string(error));
        return {};
    }

    std::expected<void, std::string> grab(const Combination& combination, const std::string& canonical) {
        const KeyCode code = XKeysymToKeycode(dpy_, combination.key);
        if (!code) return std::unexpected("no key on this keyboard for \"" + canonical + "\"");
        const auto made = shortcut_.take(code, combination.modifiers, GrabModeAsync);
        if (!made && made.error() == BadAccess) return std::unexpected(std::string(kShortcutTaken) + " (BadAccess)");
        if (!made) return std::unexpected("X error " + std::to_string(made.error()));
        return {};
    }

    Display* dpy_;
    std::shared_ptr<Relay> relay_;
    int wake_fd_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Request>> requests_;
    std::thread keeper_;
    // The keeper's own.
    bool stopping_ = false;
    x11::ShortcutGrab shortcut_;
    bool down_ = false;
};

// The shortcut made by the keyboard helper, taken again by each helper
// started after one that ended.
class HelperShortcuts final : public GlobalShortcuts {
public:
    HelperShortcuts(std::shared_ptr<keys::KeysHelper> helper, ShortcutHandler handler,
                    std::chrono::milliseconds catch_longest)
        : helper_(std::move(helper)), relay_(std::make_shared<Relay>(Relay{std::move(handler), nullptr})),
          catch_longest_(catch_longest) {
        helper_->on_shortcut([to = relay_](bool pressed, std::unique_ptr<KeyboardCatch> keys) {
            relay(to, pressed, std::move(keys));
        });
        helper_->on_shortcut_state(
            [to = relay_](std::optional<std::string> trouble) { relay_state(to, std::move(trouble)); });
    }
    ~HelperShortcuts() override {
        relay_->alive = false;
        helper_->on_shortcut(nullptr);
        helper_->on_shortcut_state(nullptr);
        (void)helper_->drop();
    }

    std::expected<void, std::string> release_all() override { return helper_->drop(); }

    void on_state(ShortcutStateHandler handler) override { relay_->state = std::move(handler); }

    std::expected<void, std::string> take(std::string_view canonical) override {
        const auto combination = read_combination(canonical);
        if (!combination) return std::unexpected(combination.error());
        return helper_->take(combination->modifiers, static_cast<std::uint32_t>(combination->key), catch_longest_);
    }

private:
    std::shared_ptr<keys::KeysHelper> helper_;
    std::shared_ptr<Relay> relay_;
    std::chrono::milliseconds catch_longest_;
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
    if (auto helper = keys::keys_helper()) {
        return std::make_unique<HelperShortcuts>(std::move(helper), std::move(handler), catch_longest);
    }
    Display* dpy = x11::open_own_display();
    if (!dpy) return std::unexpected(std::string("no connection of its own to the display"));
    keyboard_log()->warn("scorciatoia senza l'aiuto della tastiera: i tasti battuti dopo di essa non aspettano la chat");
    return std::make_unique<X11Shortcuts>(dpy, std::move(handler));
}

}  // namespace norvik::platform
