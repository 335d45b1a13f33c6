#pragma once
// The pet's window layer over the program's shell: requests go to the main
// thread (moves and sizes coalesced, so a busy main thread never falls
// behind), answers that need the main thread are waited for with a limit,
// and the pet window's place is read from the display system directly.
#include <memory>

#include "pet/window_port.h"
#include "platform/desktop.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::pet {

class ShellPetWindows final : public PetWindows {
public:
    // `shell` and `desktop` outlive this object; create on the main thread.
    ShellPetWindows(shell::Shell& shell, platform::Desktop& desktop);
    ~ShellPetWindows() override;

    // From now on nothing reaches the shell and no call waits: for the exit,
    // before the shell goes. Main thread.
    void close_all();

    // Pointer events pass through the window to those below. Main thread.
    WindowResult set_click_through(std::string_view label, bool ignore);

    bool exists(std::string_view label) override;
    std::optional<bool> visible(std::string_view label) override;
    WindowResult show(std::string_view label) override;
    WindowResult hide(std::string_view label) override;
    WindowResult move(std::string_view label, std::int32_t x, std::int32_t y) override;
    WindowResult resize(std::string_view label, std::int32_t width, std::int32_t height) override;
    WindowResult close(std::string_view label) override;
    std::optional<platform::Rect> geometry(std::string_view label) override;
    std::optional<platform::Rect> settled_geometry(std::string_view label) override;
    std::optional<double> dpi(std::string_view label) override;
    std::string describe_native(std::string_view label) override;
    bool page_listens(std::string_view label, std::string_view event) override;
    WindowResult emit(std::string_view event, const nlohmann::json& payload) override;
    void frames(bool on) override;
    bool wait_frame(Instant deadline) override;

    struct Core;

private:
    WindowResult set_shown(std::string_view label, bool shown);
    std::shared_ptr<Core> core_;
    platform::Desktop& desktop_;
};

}  // namespace norvik::pet
