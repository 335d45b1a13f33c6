#pragma once
// The preview window: a frameless, transparent 600 x 520 window beside the
// pet on the pet's monitor (centred when there is no pet to stand beside),
// replacing an earlier preview, shown and given the keyboard focus.
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "organizer/pet_services.h"
#include "platform/monitors.h"

namespace norvik::organizer {

class TidyContext;

inline constexpr std::string_view kPreviewLabel = "preview";
inline constexpr std::string_view kPreviewPage = "preview.html";
inline constexpr int kPreviewWidth = 600;   // logical pixels
inline constexpr int kPreviewHeight = 520;
inline constexpr int kPreviewGap = 8;

struct LogicalPoint {
    int x = 0;
    int y = 0;
    bool operator==(const LogicalPoint&) const = default;
};

// Beside the pet inside the work area: to its right when it fits, else to
// its left, bottoms level; logical pixels.
LogicalPoint preview_position(const PetWindowRect& pet, const platform::WorkArea& area);

// The shell's side of the window: built on the main thread, where windows live.
class PreviewWindowHost {
public:
    struct BuildError {
        bool label_taken = false;  // a window or view "preview" still exists
        std::string text;          // the shell's own words
    };
    virtual ~PreviewWindowHost() = default;
    // The work area of the monitor at (or nearest) a physical point.
    virtual asio::awaitable<std::optional<platform::WorkArea>> work_area_at(int x, int y) = 0;
    // Builds the window hidden, at `position` or centred on the screen.
    virtual asio::awaitable<std::expected<void, BuildError>> build(std::optional<LogicalPoint> position) = 0;
    virtual asio::awaitable<std::expected<void, std::string>> show() = 0;
    virtual asio::awaitable<std::expected<void, std::string>> focus() = 0;
};

// Succeeds once the window is shown; the failure is the shell's text.
asio::awaitable<std::expected<void, std::string>> open_preview_window(TidyContext& ctx);

}  // namespace norvik::organizer
