/*
 * Watches the virtual desktops on a thread of its own and moves the pet's windows to the one the
 * user is on. DesktopKeeper starts the thread, supplies a sleep that a stop request can end, and
 * drives a KeeperLoop: start() opens the desktop connection, then step() waits, runs pass() and
 * hands the outcome to handle(). handle() picks the next wait and reopens the connection when
 * failures persist. On that thread the loop's state has a single user, so it carries no lock.
 */
#include "desktop/keeper/keeper.h"

#include <condition_variable>
#include <mutex>

#include "desktop/loggers.h"
#include "platform/named_thread.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kSecondAttemptPause = 300ms;
// While the pet is on the desktop the user is on, the keeper waits for the
// window manager to say that a desktop changed, and looks anyway this often.
constexpr auto kQuietLook = 30s;

// A window on every desktop counts as sitting on whichever one is asked about.
bool sits_on(std::uint32_t window_desktop, std::uint32_t current) {
    return window_desktop == platform::kAllDesktops || window_desktop == current;
}

}  // namespace

bool KeeperLoop::start() {
    auto opened = env_.open();
    if (!opened) {
        windows_log()->warn("desktop virtuali non disponibili ({})", opened.error());
        windows_log()->warn("la zirla resta sul suo desktop");
        return false;
    }
    desktops_ = std::move(*opened);
    return true;
}

// The wait comes first and depends on the last outcome: after OnCurrent it is a wait for a desktop
// change of up to 30 s, otherwise a sleep of period_. A window id, once found, is kept; until then
// each step asks for it again after a second.
bool KeeperLoop::step() {
    if (on_current_ && pet_) {
        desktops_->wait_for_change(*pet_, kQuietLook, env_.stop);
        if (env_.stop.stop_requested()) return false;
    } else if (!env_.sleep(period_)) {
        return false;
    }
    if (!pet_) {
        pet_ = env_.pet_window();
        if (!pet_) {
            period_ = 1s;
            return true;
        }
    }
    std::string error;
    const KeeperOutcome outcome = pass(error);
    handle(outcome, error);
    return true;
}

// None means a query failed and `error` says why; false is a real answer, that the window sits
// elsewhere.
std::optional<bool> KeeperLoop::on_current(std::uint64_t window, std::string& error) {
    const auto current = desktops_->current_desktop();
    if (!current) {
        error = current.error();
        return std::nullopt;
    }
    const auto where = desktops_->window_desktop(window);
    if (!where) {
        error = where.error();
        return std::nullopt;
    }
    return sits_on(*where, *current);
}

// A window whose desktop cannot be read is still moved, since only a known and fitting position
// skips it. One warning per call is enough, as a failure would often repeat for each window of the
// group.
void KeeperLoop::move_all(const std::vector<GroupWindow>& windows, std::uint32_t desktop) {
    bool warned = false;
    for (const auto& w : windows) {
        const auto where = desktops_->window_desktop(w.id);
        // A window shown on every desktop stays so.
        if (where && sits_on(*where, desktop)) continue;
        if (auto moved = desktops_->move_window(w.id, desktop); !moved && !warned) {
            windows_log()->warn("desktop virtuali: MoveWindowToDesktop non riuscito ({})", moved.error());
            warned = true;
        }
    }
}

// Needs pet_ to be set, which step() sees to. Visibility is tested first, so a hidden pet costs no
// desktop query; an env without pet_shown counts as hidden.
KeeperOutcome KeeperLoop::pass(std::string& error) {
    if (!env_.pet_shown || !env_.pet_shown()) return KeeperOutcome::Hidden;
    const auto current = desktops_->current_desktop();
    if (!current) {
        error = current.error();
        return KeeperOutcome::Failed;
    }
    const auto where = desktops_->window_desktop(*pet_);
    if (!where) {
        error = where.error();
        return KeeperOutcome::Failed;
    }
    if (!sits_on(*where, *current)) return bring_over(error);
    follow_switch(*current);
    return KeeperOutcome::OnCurrent;
}

KeeperOutcome KeeperLoop::bring_over(std::string& error) {
    std::vector<GroupWindow> group = env_.group ? env_.group() : std::vector<GroupWindow>{};
    // The look-up gives an empty group when the event loop does not answer in time; the pet is
    // then moved alone.
    if (group.empty()) group.push_back({"wisp", *pet_, true});
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A stop during the pause is reported as Hidden, which handle() takes without a warning;
        // the next step() then ends at its own wait.
        if (attempt == 1 && !env_.sleep(kSecondAttemptPause)) return KeeperOutcome::Hidden;  // stopping
        // Read afresh on each attempt, because the user may have switched again during the pause.
        // A failed read uses up the attempt, so the loop stays at two.
        const auto current = desktops_->current_desktop();
        if (!current) continue;  // spent
        move_all(group, *current);
        const auto on = on_current(*pet_, error);
        if (!on) return KeeperOutcome::Failed;
        if (*on) {
            windows_log()->info("desktop virtuale cambiato: zirla spostata sul desktop corrente");
            last_desktop_ = *current;
            return KeeperOutcome::OnCurrent;
        }
    }
    // Both moves left the pet where it was, so the shown windows are hidden and shown again for
    // the window manager to place anew. Hidden ones must not flash up and are kept apart, to be
    // moved by desktop number below.
    std::vector<GroupWindow> shown, hidden;
    for (const auto& w : group) (w.shown ? shown : hidden).push_back(w);
    if (env_.show_again) env_.show_again(shown);
    const auto on = on_current(*pet_, error);
    if (!on) return KeeperOutcome::Failed;
    if (!*on) return KeeperOutcome::Stuck;
    // The hidden members follow the pet to where it shows now.
    if (const auto where = desktops_->window_desktop(*pet_); where && *where != platform::kAllDesktops) {
        move_all(hidden, *where);
    }
    windows_log()->info("desktop virtuale cambiato: zirla rimostrata sul desktop corrente");
    // last_desktop_ keeps its old value on this path. If it held 0 and the pet now shows on 2, the
    // next pass takes that for a switch and checks the group once more.
    return KeeperOutcome::OnCurrent;
}

void KeeperLoop::follow_switch(std::uint32_t current) {
    // A pet shown on every desktop never leaves one, but the chat bar and the
    // question window do: after a switch they are brought along.
    const bool switched = last_desktop_ && *last_desktop_ != current;
    // Stored before the early return so that one switch is handled once. The first pass has no
    // earlier desktop and so sees no switch; the group, a look-up on the event loop, is fetched
    // only after one.
    last_desktop_ = current;
    if (!switched || !env_.group) return;
    std::vector<GroupWindow> left_behind;
    for (const auto& w : env_.group()) {
        const auto where = desktops_->window_desktop(w.id);
        // Unlike in move_all, a window whose desktop cannot be read is left alone here.
        if (where && !sits_on(*where, current)) left_behind.push_back(w);
    }
    if (left_behind.empty()) return;
    move_all(left_behind, current);
    windows_log()->info("desktop virtuale cambiato: finestre della zirla spostate sul desktop corrente");
}

void KeeperLoop::handle(KeeperOutcome outcome, const std::string& error) {
    on_current_ = outcome == KeeperOutcome::OnCurrent;
    if (outcome == KeeperOutcome::Failed) {
        if (!error_reported_) {
            windows_log()->warn(
                "desktop virtuali: il servizio della shell risponde con un errore ({}); ricreo l'interfaccia se "
                "continua",
                error);
            error_reported_ = true;
        }
        period_ = 1s;
        // The first two failures in a row only count up, at one-second waits; the third resets the
        // count and reopens the connection. If that fails too, the old connection stays in place
        // and the next try comes after 30 s.
        if (failed_in_a_row_ < 2) {
            ++failed_in_a_row_;
            return;
        }
        failed_in_a_row_ = 0;
        auto reopened = env_.open();
        if (reopened) {
            windows_log()->info("desktop virtuali: interfaccia ricreata");
            desktops_ = std::move(*reopened);
        } else {
            windows_log()->warn("desktop virtuali non disponibili ({})", reopened.error());
            period_ = 30s;
        }
        return;
    }
    if (error_reported_) {
        windows_log()->info("desktop virtuali: il servizio della shell risponde di nuovo");
        error_reported_ = false;
    }
    failed_in_a_row_ = 0;
    switch (outcome) {
        case KeeperOutcome::OnCurrent:
            period_ = 1s;
            stuck_warned_ = false;
            break;
        case KeeperOutcome::Hidden:
            period_ = 4s;
            stuck_warned_ = false;
            break;
        case KeeperOutcome::Stuck:
            period_ = 4s;
            // Warns once per stuck spell; an OnCurrent or Hidden outcome arms the warning again.
            if (!stuck_warned_) {
                windows_log()->warn("desktop virtuale cambiato: la zirla non si sposta, riprovo ogni {} s", 4);
                stuck_warned_ = true;
            }
            break;
        // Already returned above; the case keeps the switch complete.
        case KeeperOutcome::Failed: break;
    }
}

DesktopKeeper::DesktopKeeper(KeeperEnv env) {
    struct Waker {
        std::mutex m;
        std::condition_variable_any cv;
    };
    try {
        thread_ = std::jthread([env = std::move(env)](std::stop_token stop) mutable {
            platform::set_current_thread_name("norvik-desktop");
            auto waker = std::make_shared<Waker>();
            // Nothing notifies the condition variable: the wait ends by time or through the stop
            // token, and the constant false predicate makes it ignore spurious wake-ups. The
            // result is therefore true exactly when no stop was requested.
            env.sleep = [waker, stop](std::chrono::milliseconds d) {
                std::unique_lock lock(waker->m);
                return !waker->cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
            };
            env.stop = stop;
            KeeperLoop loop(std::move(env));
            if (!loop.start()) return;
            while (loop.step()) {
            }
        });
    } catch (const std::system_error& e) {
        // The program goes on without a keeper; thread_ stays unjoinable, which stop() tests for.
        windows_log()->warn("thread dei desktop virtuali non avviato: {}", e.what());
    }
}

DesktopKeeper::~DesktopKeeper() { stop(); }

void DesktopKeeper::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

}  // namespace norvik::desktop
