#pragma once
// The question window's text clipping, size and place beside the pet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions/ask/ask_question.h"
#include "companions/companion_env.h"
#include "platform/desktop.h"

namespace norvik::companions {

inline constexpr std::size_t kAskTextChars = 160;
inline constexpr double kAskWidth = 320;  // logical pixels

// At most 160 characters: a longer text becomes 159 and "…".
std::string clip_ask_text(std::string_view text);

// The logical height of the card for this text and these buttons.
double ask_window_height(std::string_view text, const std::vector<AskAction>& actions);

// Where the window goes, in logical pixels for the shell: beside the pet on
// the work area of `monitor` (the one nearest the pet's centre), bottom edges
// aligned. None without a monitor: the shell centres it.
struct AskPosition {
    double x = 0;
    double y = 0;
};
std::optional<AskPosition> ask_window_position(const PetWindowRect& pet, const platform::MonitorAreas& monitor,
                                               double height);

}  // namespace norvik::companions
