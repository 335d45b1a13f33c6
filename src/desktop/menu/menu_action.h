#pragma once
// The ten actions of the tray and pet menus: their item ids, their fixed
// labels, and the tray's own label rule.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace norvik::desktop {

enum class MenuAction : std::uint8_t {
    StopReading, Chat, Undo, Reminders, Notes, PdfTools, Settings, Focus, Dnd, Hide
};
inline constexpr std::size_t kMenuActionCount = 10;
// Where a one-byte answer must also say "no action".
inline constexpr std::uint8_t kNoAction = 255;

// The tray's item that is no action.
inline constexpr std::string_view kQuitId = "quit";

std::string_view menu_item_id(MenuAction a);
// The variant name, as the log names an action ("PdfTools").
std::string_view menu_action_name(MenuAction a);

// The action whose item id is exactly `id` (same bytes, same case); none for
// every other text, "quit" included.
std::optional<MenuAction> menu_action_from_id(std::string_view id);
// The same as one byte: the action's index, or kNoAction.
std::uint8_t menu_action_index_from_id(std::string_view id);

// The fixed label in the current UI language.
std::string_view menu_action_label(MenuAction a);

// The label the tray item with `id` takes when labels are applied: none for
// the undo and focus items (their texts are live) and for unknown ids.
std::optional<std::string_view> tray_item_label(std::string_view id);

}  // namespace norvik::desktop
