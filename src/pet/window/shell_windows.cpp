/*
 * Carries out the pet's window operations on the shell, whose calls belong to the main thread, for
 * callers on other threads too. Operations that need an answer go through Core::ask and wait for a
 * limited time; moves and resizes are stored per window and handed over, with the newest values
 * replacing older ones. Geometry combines what the display reports with requests still under way.
 * The pet window's frame clock drives a tick counter that wait_frame sleeps on. Closing, on the
 * main thread, cuts the shell off, and work still queued then does nothing.
 */
#include "pet/window/shell_windows.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "pet/places/geometry.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

// Xlib's macros (Status, None...) come last, after every header of ours.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// How long a requested place stands for the window's place: the window
// manager carries requests out within a few milliseconds.
constexpr auto kRequestFresh = 150ms;
// Longest wait for the main thread's answer.
constexpr auto kMainAnswer = 1500ms;

std::string missing(std::string_view label) { return "finestra " + std::string(label) + " assente"; }

}  // namespace

// Held by shared pointer and captured by each posted task, so a task that runs after the owner has
// gone still finds valid memory, sees the null shell or the closed flag, and returns.
struct ShellPetWindows::Core {
    shell::Shell* shell = nullptr;  // main thread only; null once closed
    const shell::Shell* mirror = nullptr;  // the shell's thread-safe window list; lives past the engine
    std::atomic<bool> closed{false};

    std::mutex mutex;  // guards everything below
    // The newest move and size not yet carried out. Each is optional, so a move alone leaves the
    // size untouched.
    struct Pending {
        std::optional<std::pair<std::int32_t, std::int32_t>> pos;
        std::optional<std::pair<std::int32_t, std::int32_t>> size;
        // True while a task for this window is queued; apply clears it together with the values it
        // takes.
        bool posted = false;
    };
    std::map<std::string, Pending, std::less<>> pending;
    // The last place and size asked for, in the callers' pixels. Entries stay after the request
    // was carried out: geometry judges them by their age, dpi uses the position at any age.
    struct Requested {
        platform::Rect rect;
        bool has_pos = false, has_size = false;
        Instant at{};
    };
    std::map<std::string, Requested, std::less<>> requested;
    // The pet's X window, looked up once in the constructor. When it is empty, geometry asks the
    // shell instead and no frame clock is followed.
    std::optional<unsigned long> pet_xid;
    // Display pixels per toolkit pixel, at least 1. Taken from the pet window and applied to the
    // other windows as well.
    int gdk_scale = 1;

    // Frame ticks of the pet window.
    std::condition_variable tick;
    std::uint64_t ticks = 0;
    Instant last_tick{};
    // When the first frame user arrived. It gives a newly started clock time to tick before
    // wait_frame calls it stalled.
    Instant frames_since{};
    int frame_users = 0;
    // Not null exactly while the tick handler is connected and the clock is kept updating.
    GdkFrameClock* clock = nullptr;  // main thread
    gulong tick_handler = 0;         // main thread

    // Runs `fn` on the main thread and waits for its answer.
    template <class R>
    std::optional<R> ask(std::function<R(shell::Shell&)> fn, std::shared_ptr<Core> self) {
        // An empty result means closed, no shell, or no answer in time. Do not call this from
        // another thread with the mutex held: tasks queued earlier, such as apply, need that mutex
        // on the main thread and would hold up the answer.
        if (closed) return std::nullopt;
        // On the main thread the function is called directly; waiting there for a posted task
        // would block the very thread that has to run it.
        if (shell::on_main_thread()) {
            if (!shell) return std::nullopt;
            return fn(*shell);
        }
        // Shared with the task, because the caller may give up waiting before the task sets the
        // value.
        auto promise = std::make_shared<std::promise<std::optional<R>>>();
        auto answer = promise->get_future();
        shell::on_main([self, promise, fn = std::move(fn)] {
            if (!self->shell) promise->set_value(std::nullopt);
            else promise->set_value(fn(*self->shell));
        });
        // Giving up does not withdraw the task: a show or close reported as unanswered can still
        // take place later.
        if (answer.wait_for(kMainAnswer) != std::future_status::ready) return std::nullopt;
        return answer.get();
    }

    // Carries out the latest pending move and size of a window (main thread).
    void apply(const std::string& label) {
        // The request is copied out and cleared under the lock, and the shell is called without
        // it, so other threads can store new requests meanwhile. Clearing also resets posted, so a
        // request arriving from now on posts a new task. A task that finds nothing left, because
        // the main thread already applied it, does nothing.
        Pending p;
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(label);
            if (it == pending.end()) return;
            p = it->second;
            it->second = Pending{};
        }
        if (!shell) return;
        // Callers use display pixels and the shell toolkit pixels, so values are divided: at scale
        // 2, x = 301 becomes 150, the fraction being dropped.
        const int s = std::max(gdk_scale, 1);
        if (p.size) shell->resize_window(label, p.size->first / s, p.size->second / s);
        if (p.pos) shell->move_window(label, p.pos->first / s, p.pos->second / s);
    }

    // Gets the pending requests of a window carried out. On the main thread
    // they are carried out at once: posted, they would come after whatever
    // that thread does next, and a window shown right after its size was set
    // was mapped at its old size, which the window manager then kept.
    void hand_over(const std::shared_ptr<Core>& self, std::string_view label) {
        // Both this branch, through apply, and the other take the mutex, which is not recursive;
        // the caller must have released it.
        if (shell::on_main_thread()) {
            apply(std::string(label));
            return;
        }
        std::lock_guard lock(mutex);
        // One request on its way per window: later ones only update it.
        auto& p = pending[std::string(label)];
        if (p.posted) return;
        p.posted = true;
        shell::on_main([self, l = std::string(label)] { self->apply(l); });
    }

    void on_tick() {
        {
            std::lock_guard lock(mutex);
            // The counter and the time change under the mutex that wait_frame holds while it
            // checks them, so a waiter cannot miss a tick between its check and its sleep.
            ++ticks;
            last_tick = std::chrono::steady_clock::now();
        }
        tick.notify_all();
    }
};

ShellPetWindows::ShellPetWindows(shell::Shell& shell, platform::Desktop& desktop)
    : core_(std::make_shared<Core>()), desktop_(desktop) {
    core_->shell = &shell;
    core_->mirror = &shell;
    if (auto xid = shell.x11_window(label::wisp)) {
        core_->pet_xid = *xid;
        if (GdkWindow* w = gdk_x11_window_lookup_for_display(gdk_display_get_default(), *xid)) {
            core_->gdk_scale = std::max(gdk_window_get_scale_factor(w), 1);
        }
    }
}

ShellPetWindows::~ShellPetWindows() { close_all(); }

// Runs on the main thread, since it touches the shell and the frame clock. The exchange lets only
// the first call do the work; the destructor's later call returns at once.
void ShellPetWindows::close_all() {
    if (core_->closed.exchange(true)) return;
    if (core_->clock && core_->tick_handler) {
        g_signal_handler_disconnect(core_->clock, core_->tick_handler);
        // Matches the begin_updating call in frames; the clock counts these requests and would
        // otherwise keep running for nobody.
        gdk_frame_clock_end_updating(core_->clock);
    }
    core_->clock = nullptr;
    core_->tick_handler = 0;
    core_->shell = nullptr;
    // Wakes threads in wait_frame, which then see the closed flag and return false.
    core_->tick.notify_all();
}

bool ShellPetWindows::exists(std::string_view label) {
    if (core_->closed) return false;
    // The shell mirrors its windows for other threads.
    return core_->mirror->is_open(label);
}

// No answer in time counts as not listening.
bool ShellPetWindows::page_listens(std::string_view label, std::string_view event) {
    if (core_->closed) return false;
    return core_
        ->ask<bool>([l = std::string(label), e = std::string(event)](shell::Shell& s) { return s.page_listens(l, e); },
                    core_)
        .value_or(false);
}

// Empty when the window does not exist or the main thread did not answer; false when it exists but
// has no X window yet or is not shown. The value_or call folds the two nested optionals into one.
std::optional<bool> ShellPetWindows::visible(std::string_view label) {
    return core_->ask<std::optional<bool>>(
                    [l = std::string(label)](shell::Shell& s) -> std::optional<bool> {
                        if (!s.has_window(l)) return std::nullopt;
                        const auto xid = s.x11_window(l);
                        if (!xid) return false;
                        GdkWindow* w = gdk_x11_window_lookup_for_display(gdk_display_get_default(), *xid);
                        return w && gdk_window_is_visible(w);
                    },
                    core_)
        .value_or(std::nullopt);
}

WindowResult ShellPetWindows::show(std::string_view label) { return set_shown(label, true); }
WindowResult ShellPetWindows::hide(std::string_view label) { return set_shown(label, false); }

WindowResult ShellPetWindows::set_shown(std::string_view label, bool shown) {
    auto done = core_->ask<bool>(
        [l = std::string(label), shown](shell::Shell& s) { return shown ? s.show_window(l) : s.hide_window(l); },
        core_);
    // The outer optional tells whether the main thread answered, the inner bool whether the shell
    // did it; a refusal is reported as a missing window. close and set_click_through read their
    // answers the same way.
    if (!done) return std::unexpected(std::string("la finestra principale non risponde"));
    if (!*done) return std::unexpected(missing(label));
    return {};
}

// Success means the request was accepted, not that the window has moved. The position is stored
// twice: in pending for the main thread to carry out, and in requested for geometry to report
// meanwhile.
WindowResult ShellPetWindows::move(std::string_view label, std::int32_t x, std::int32_t y) {
    if (core_->closed) return std::unexpected(std::string("chiusura in corso"));
    if (!exists(label)) return std::unexpected(missing(label));
    {
        std::lock_guard lock(core_->mutex);
        core_->pending[std::string(label)].pos = std::pair{x, y};
        auto& r = core_->requested[std::string(label)];
        r.rect.x = x;
        r.rect.y = y;
        r.has_pos = true;
        r.at = std::chrono::steady_clock::now();
    }
    // The block above has ended, so the mutex is free again, as hand_over requires.
    core_->hand_over(core_, label);
    return {};
}

WindowResult ShellPetWindows::resize(std::string_view label, std::int32_t width, std::int32_t height) {
    if (core_->closed) return std::unexpected(std::string("chiusura in corso"));
    if (!exists(label)) return std::unexpected(missing(label));
    // Zero and negative sizes are refused before anything is stored, so neither pending nor
    // requested ever holds one.
    if (width <= 0 || height <= 0) return std::unexpected(std::string("dimensione non valida"));
    {
        std::lock_guard lock(core_->mutex);
        core_->pending[std::string(label)].size = std::pair{width, height};
        auto& r = core_->requested[std::string(label)];
        r.rect.width = width;
        r.rect.height = height;
        r.has_size = true;
        r.at = std::chrono::steady_clock::now();
    }
    core_->hand_over(core_, label);
    return {};
}

WindowResult ShellPetWindows::close(std::string_view label) {
    auto done = core_->ask<bool>([l = std::string(label)](shell::Shell& s) { return s.close_window(l); }, core_);
    if (!done) return std::unexpected(std::string("la finestra principale non risponde"));
    if (!*done) return std::unexpected(missing(label));
    return {};
}

WindowResult ShellPetWindows::set_click_through(std::string_view label, bool ignore) {
    auto done = core_->ask<bool>(
        [l = std::string(label), ignore](shell::Shell& s) { return s.set_click_through(l, ignore); }, core_);
    if (!done) return std::unexpected(std::string("la finestra principale non risponde"));
    if (!*done) return std::unexpected(missing(label));
    return {};
}

std::optional<platform::Rect> ShellPetWindows::geometry(std::string_view label) {
    if (core_->closed || !exists(label)) return std::nullopt;
    std::optional<platform::Rect> real;
    // The pet's rectangle is read straight from the desktop, without waiting for the main thread.
    // The shell gives other windows in toolkit pixels, so these are multiplied back: at scale 2, x
    // = 100 and width 300 become 200 and 600.
    if (label == label::wisp && core_->pet_xid) {
        real = desktop_.own_window_rect(*core_->pet_xid);
    } else {
        const int s = core_->gdk_scale;
        real = core_->ask<std::optional<platform::Rect>>(
                        [l = std::string(label), s](shell::Shell& sh) -> std::optional<platform::Rect> {
                            auto r = sh.window_rect(l);
                            if (!r) return std::nullopt;
                            return platform::Rect{r->x * s, r->y * s, r->width * s, r->height * s};
                        },
                        core_)
                   .value_or(std::nullopt);
    }
    // A request the window system has not carried out yet stands for the
    // window's place, as it will be there in a moment.
    std::lock_guard lock(core_->mutex);
    const auto it = core_->requested.find(label);
    // With no request, or one older than kRequestFresh, the display's own reading stands, even if
    // it is empty.
    if (it == core_->requested.end() || std::chrono::steady_clock::now() - it->second.at > kRequestFresh) return real;
    platform::Rect out = real.value_or(platform::Rect{});
    if (it->second.has_pos) {
        out.x = it->second.rect.x;
        out.y = it->second.rect.y;
    }
    if (it->second.has_size) {
        out.width = it->second.rect.width;
        out.height = it->second.rect.height;
    }
    // Without a real reading the request must supply both place and size; otherwise half of the
    // rectangle would be made-up zeros.
    if (!real && !(it->second.has_pos && it->second.has_size)) return std::nullopt;
    return out;
}

std::optional<platform::Rect> ShellPetWindows::settled_geometry(std::string_view label) {
    if (core_->closed || !exists(label)) return std::nullopt;
    // Wait until the main thread has handed every pending request to the
    // display and the display has answered, then give the window manager
    // a moment to carry them out.
    core_->ask<bool>([](shell::Shell&) {
        gdk_display_sync(gdk_display_get_default());
        return true;
    }, core_);
    // Only the pet window can be polled directly; others get the ordinary answer, which may still
    // be a fresh request.
    if (label != label::wisp || !core_->pet_xid) return geometry(label);
    // Ends when two readings in a row agree: A, B, B returns B on the third reading, after two
    // sleeps. A window that keeps moving gives its last reading after ten tries, about 200 ms; a
    // failed reading never counts as agreement.
    std::optional<platform::Rect> last;
    for (int i = 0; i < 10; ++i) {
        auto now = desktop_.own_window_rect(*core_->pet_xid);
        if (now && last && *now == *last) return now;
        last = now;
        std::this_thread::sleep_for(20ms);
    }
    return last;
}

// Returns the scale factor of the monitor nearest the window's centre. A requested position comes
// first, then the pet's real rectangle; with neither, the first monitor's scale is used. Empty
// only when no monitor is known.
std::optional<double> ShellPetWindows::dpi(std::string_view label) {
    const auto monitors = desktop_.monitors();
    if (monitors.empty()) return std::nullopt;
    std::optional<platform::Rect> where;
    {
        std::lock_guard lock(core_->mutex);
        if (auto it = core_->requested.find(label); it != core_->requested.end() && it->second.has_pos) {
            where = it->second.rect;
        }
    }
    if (!where && label == label::wisp && core_->pet_xid) where = desktop_.own_window_rect(*core_->pet_xid);
    if (!where) return monitors.front().scale;
    // Widened to 64 bits so that adding half the size cannot overflow. x = 100 with width 201
    // gives 200; when only a move was requested, the width is 0 and the corner itself is used.
    const auto* m = nearest_monitor(monitors, std::int64_t{where->x} + where->width / 2,
                                    std::int64_t{where->y} + where->height / 2);
    return m ? m->scale : 1.0;
}

std::string ShellPetWindows::describe_native(std::string_view label) {
    if (label != label::wisp || !core_->pet_xid) return "finestra X non disponibile";
    const auto r = desktop_.own_window_rect(*core_->pet_xid);
    return "finestra X " + std::to_string(*core_->pet_xid) + ", rettangolo " +
           (r ? platform::to_string(*r) : std::string("non leggibile"));
}

WindowResult ShellPetWindows::emit(std::string_view event, const nlohmann::json& payload) {
    if (core_->closed) return std::unexpected(std::string("chiusura in corso"));
    // The shell's emit is safe from any thread; no main-thread wait.
    auto self = core_;
    // The payload is copied because the task runs after the caller's reference may have ended.
    // Success says only that the event was queued; it is dropped if the shell is gone by then.
    shell::on_main([self, e = std::string(event), p = payload] {
        if (self->shell) self->shell->emit(e, p);
    });
    return {};
}

// Counts users, so each frames(true) needs its frames(false); the clock is followed while at least
// one remains.
void ShellPetWindows::frames(bool on) {
    auto self = core_;
    {
        std::lock_guard lock(core_->mutex);
        core_->frame_users += on ? 1 : -1;
        if (on && core_->frame_users == 1) core_->frames_since = std::chrono::steady_clock::now();
    }
    shell::on_main([self] {
        if (self->closed || !self->pet_xid) return;
        int users = 0;
        {
            std::lock_guard lock(self->mutex);
            // The count is read when the task runs, not when it was posted, so a quick off and on
            // leaves the clock connected.
            users = self->frame_users;
        }
        if (users > 0 && !self->clock) {
            GdkWindow* w = gdk_x11_window_lookup_for_display(gdk_display_get_default(), *self->pet_xid);
            if (!w) return;
            self->clock = gdk_window_get_frame_clock(w);
            if (!self->clock) return;
            // The handler gets a bare pointer that does not keep Core alive, so it has to be
            // disconnected, here or in close_all, before Core goes.
            self->tick_handler = g_signal_connect_swapped(
                self->clock, "update", G_CALLBACK(+[](Core* core) { core->on_tick(); }), self.get());
            gdk_frame_clock_begin_updating(self->clock);
        } else if (users <= 0 && self->clock) {
            g_signal_handler_disconnect(self->clock, self->tick_handler);
            gdk_frame_clock_end_updating(self->clock);
            self->clock = nullptr;
            self->tick_handler = 0;
        }
    });
}

// True only when a new tick came in time; on false the caller has to pace itself.
bool ShellPetWindows::wait_frame(Instant deadline) {
    std::unique_lock lock(core_->mutex);
    const Instant now = std::chrono::steady_clock::now();
    // Without ticks for a while (a hidden window, a stalled clock) the
    // caller paces itself at once.
    const Instant reference = std::max(core_->last_tick, core_->frames_since);
    if (core_->closed || now - reference > 100ms) return false;
    const std::uint64_t seen = core_->ticks;
    // Sleeps at most 25 ms, less if the deadline is nearer. Comparing the counter with the value
    // seen before keeps a spurious wake-up from passing as a frame.
    return core_->tick.wait_until(lock, std::min(deadline, now + 25ms),
                                  [&] { return core_->ticks != seen || core_->closed; }) &&
           !core_->closed;
}

}  // namespace norvik::pet
