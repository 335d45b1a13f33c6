#pragma once
// The windows as the pet uses them: found by label, shown, hidden, moved and
// sized in physical pixels, measured, and events sent to the pages. The
// program's implementation carries each request to the main thread; tests
// use one of their own. A window that does not exist counts as closed.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pet/pet_state.h"
#include "platform/desktop.h"

namespace norvik::pet {

namespace label {
inline constexpr std::string_view wisp = "wisp";
inline constexpr std::string_view bubble = "bubble";
inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view ask = "ask";
inline constexpr std::string_view preview = "preview";
}  // namespace label

using WindowResult = std::expected<void, std::string>;

class PetWindows {
public:
    virtual ~PetWindows() = default;

    virtual bool exists(std::string_view label) = 0;
    // Waits for the window layer's answer; none when it cannot tell.
    virtual std::optional<bool> visible(std::string_view label) = 0;
    virtual WindowResult show(std::string_view label) = 0;
    virtual WindowResult hide(std::string_view label) = 0;
    // Physical pixels of the virtual screen.
    virtual WindowResult move(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    virtual WindowResult resize(std::string_view label, std::int32_t width, std::int32_t height) = 0;
    // Destroys the window without asking its page.
    virtual WindowResult close(std::string_view label) = 0;
    // Outer position and inner size, as the last requests left the window.
    virtual std::optional<platform::Rect> geometry(std::string_view label) = 0;
    // Outer position and inner size as the window system really placed the
    // window once the pending requests were carried out.
    virtual std::optional<platform::Rect> settled_geometry(std::string_view label) = 0;
    // Physical pixels per logical pixel of the window's monitor.
    virtual std::optional<double> dpi(std::string_view label) = 0;
    // One line about the native window for the log.
    virtual std::string describe_native(std::string_view label) = 0;
    // Sends an event to every page that listens.
    virtual WindowResult emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Whether the window's page listens to `event` yet; a page still loading
    // does not. Without pages to ask, every window counts as listening.
    virtual bool page_listens(std::string_view /*label*/, std::string_view /*event*/) { return true; }

    // The pet window's frame ticks are relayed while a move runs.
    virtual void frames(bool on) = 0;
    // Waits for the next frame tick until `deadline`; false when none came.
    virtual bool wait_frame(Instant deadline) = 0;
};

}  // namespace norvik::pet

namespace norvik::pet {

// No windows at all: a run without a display.
class NoWindows final : public PetWindows {
public:
    bool exists(std::string_view) override { return false; }
    std::optional<bool> visible(std::string_view) override { return std::nullopt; }
    WindowResult show(std::string_view l) override { return absent(l); }
    WindowResult hide(std::string_view l) override { return absent(l); }
    WindowResult move(std::string_view l, std::int32_t, std::int32_t) override { return absent(l); }
    WindowResult resize(std::string_view l, std::int32_t, std::int32_t) override { return absent(l); }
    WindowResult close(std::string_view l) override { return absent(l); }
    std::optional<platform::Rect> geometry(std::string_view) override { return std::nullopt; }
    std::optional<platform::Rect> settled_geometry(std::string_view) override { return std::nullopt; }
    std::optional<double> dpi(std::string_view) override { return std::nullopt; }
    std::string describe_native(std::string_view) override { return "nessuno schermo"; }
    WindowResult emit(std::string_view, const nlohmann::json&) override { return {}; }
    void frames(bool) override {}
    bool wait_frame(Instant) override { return false; }

private:
    static WindowResult absent(std::string_view l) { return std::unexpected("finestra " + std::string(l) + " assente"); }
};

}  // namespace norvik::pet
