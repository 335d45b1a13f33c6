#pragma once
// The chat shortcut as the user writes it, as it is stored (canonical), and
// as it is shown in messages.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace norvik::desktop {

// The global-shortcut facility's own reading of a canonical text: done, or
// its description of the refusal.
using FacilityParse = std::function<std::expected<void, std::string>(std::string_view canonical)>;

// The canonical text ("Ctrl+Alt+Shift+Super+K": the modifiers present in this
// order, then one key), or a one-sentence message in the UI language about
// the first problem met from the left.
std::expected<std::string, std::string> parse_shortcut(std::string_view text, const FacilityParse& facility);

// The shortcut as the user reads it: "Shift" and "Space" become "Maiusc" and
// "Spazio" in Italian; "Super" takes the system's name of the logo key.
std::string shortcut_display_text(std::string_view text);

}  // namespace norvik::desktop
