#pragma once
// The deadline for the pet page's first drawing of a skin. The page cannot
// hold it itself: the engine that paints the drawing also runs the page's
// timers, and a drawing costly enough keeps it from them, for good in the
// worst case. The program holds it on its own clock instead, and counts only
// the time the pet's window is on screen: a hidden page draws nothing. The
// limit is generous, as a loaded machine's first drawing of the shipped skin
// may take seconds; a drawing that hangs takes minutes.
#include <chrono>
#include <filesystem>
#include <optional>

namespace norvik::pet {

inline constexpr std::chrono::seconds kFirstDrawingLimit{30};

class FirstDrawingDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit FirstDrawingDeadline(Clock::duration limit = kFirstDrawingLimit) : limit_(limit) {}

    // The page was handed the skin read from `folder`: its drawing is
    // awaited from `now`, in place of any awaited before.
    void served(std::filesystem::path folder, Clock::time_point now);
    // The page drew a frame with the skin: how long after it was handed
    // over, when one was awaited.
    std::optional<Clock::duration> drawn(Clock::time_point now);
    // At intervals while one is awaited, with whether the window is shown
    // now (it counts for the time since the last call): the folder whose
    // skin has not drawn within the limit, told once.
    std::optional<std::filesystem::path> tick(Clock::time_point now, bool shown);
    bool waiting() const { return folder_.has_value(); }

private:
    Clock::duration limit_;
    std::optional<std::filesystem::path> folder_;
    Clock::time_point served_at_{};
    Clock::time_point last_tick_{};
    Clock::duration shown_for_{};
};

}  // namespace norvik::pet
