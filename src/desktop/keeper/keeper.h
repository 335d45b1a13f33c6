#pragma once
// The virtual-desktop keeper: the thread "norvik-desktop" keeps the pet and
// its small windows (bubble, chat bar, question window) on the virtual
// desktop the user is on. It watches on a display connection of its own and
// reaches the windows of the event loop only to find them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual_desktops.h"

namespace norvik::desktop {

// One of the pet's windows by label with its native id, and whether the
// program shows it.
struct GroupWindow {
    std::string label;
    std::uint64_t id = 0;
    bool shown = false;
};

// What the keeper needs around it; tests put stand-ins in place.
struct KeeperEnv {
    std::function<std::expected<std::unique_ptr<platform::VirtualDesktops>, std::string>()> open =
        platform::open_virtual_desktops;
    // The pet window's native id (a look-up on the event loop); none while it
    // does not exist.
    std::function<std::optional<std::uint64_t>()> pet_window;
    // Whether the program shows the pet, by its own state, read without the
    // event loop. Not the display's mapped state: window managers unmap the
    // windows of the desktops the user is not on.
    std::function<bool()> pet_shown;
    // The group, afresh: wisp, bubble, chat, ask, those that exist.
    std::function<std::vector<GroupWindow>()> group;
    // Hides and shows again the shown members, without activating them.
    std::function<void(const std::vector<GroupWindow>&)> show_again;
    // Waits; false when the keeper is asked to stop meanwhile.
    std::function<bool(std::chrono::milliseconds)> sleep;
    // Ends the waits for a change of desktop.
    std::stop_token stop;
};

enum class KeeperOutcome { Hidden, OnCurrent, Stuck, Failed };

// The keeper's loop, one pass at a time (for tests) or until stopped.
class KeeperLoop {
public:
    explicit KeeperLoop(KeeperEnv env) : env_(std::move(env)) {}

    // The start: false (after its warnings) when the desktops cannot be reached.
    bool start();
    // Waits (for the period, or while the pet rests on the current desktop
    // until the desktops change), then one pass; false when asked to stop.
    bool step();
    std::chrono::seconds period() const { return period_; }

    // One pass over the pet window, with the error of a failed test.
    KeeperOutcome pass(std::string& error);

private:
    void handle(KeeperOutcome outcome, const std::string& error);
    std::optional<bool> on_current(std::uint64_t window, std::string& error);
    void move_all(const std::vector<GroupWindow>& windows, std::uint32_t desktop);
    KeeperOutcome bring_over(std::string& error);
    void follow_switch(std::uint32_t current);

    KeeperEnv env_;
    std::unique_ptr<platform::VirtualDesktops> desktops_;
    std::optional<std::uint64_t> pet_;
    std::chrono::seconds period_{1};
    bool on_current_ = false;
    int failed_in_a_row_ = 0;
    bool error_reported_ = false;
    bool stuck_warned_ = false;
    std::optional<std::uint32_t> last_desktop_;
};

// The keeper's thread; stopped and joined when this goes.
class DesktopKeeper {
public:
    // `env.sleep` is supplied here (it wakes on the stop request).
    explicit DesktopKeeper(KeeperEnv env);
    ~DesktopKeeper();
    DesktopKeeper(const DesktopKeeper&) = delete;
    DesktopKeeper& operator=(const DesktopKeeper&) = delete;
    // Asks the thread to stop and waits for it.
    void stop();

private:
    std::jthread thread_;
};

}  // namespace norvik::desktop
