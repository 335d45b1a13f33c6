/*
 * Holds the fixed table of menu actions with their ids, names and two-language labels, and
 * translates between ids and enumeration values. Labels are picked at each call, so the table
 * itself stays constant. The tray uses the same ids but words some items differently.
 */
#include "desktop/menu/menu_action.h"

#include "core/language.h"

namespace norvik::desktop {
namespace {

struct ActionRow {
    std::string_view id;
    std::string_view name;
    BiText label;
};

// In the order of the enumeration.
constexpr std::array<ActionRow, kMenuActionCount> kActions{{
    {"wisp-stop-reading", "StopReading", {"Interrompi la lettura", "Stop reading"}},
    {"wisp-chat", "Chat", {"Chatta", "Chat"}},
    {"wisp-undo", "Undo", {"Annulla ultimo riordino", "Undo last tidy-up"}},
    {"wisp-reminders", "Reminders", {"Scadenze", "Reminders"}},
    {"wisp-notes", "Notes", {"Note", "Notes"}},
    {"wisp-pdf", "PdfTools", {"Strumenti PDF\u2026", "PDF tools\u2026"}},
    {"wisp-settings", "Settings", {"Impostazioni\u2026", "Settings\u2026"}},
    {"wisp-focus", "Focus", {"Concentrazione", "Focus"}},
    {"wisp-dnd", "Dnd", {"Non disturbare", "Do not disturb"}},
    {"wisp-hide", "Hide", {"Nascondi", "Hide"}},
}};

constexpr BiText kTrayHide{"Mostra/Nascondi zirla", "Show/Hide wisp"};
constexpr BiText kQuit{"Esci", "Quit"};

// The enumeration value is the row index, so a new action must take the same place in both; a row
// out of order would give one action another's id and label.
const ActionRow& row(MenuAction a) { return kActions[static_cast<std::size_t>(a)]; }

}  // namespace

std::string_view menu_item_id(MenuAction a) { return row(a).id; }
std::string_view menu_action_name(MenuAction a) { return row(a).name; }
std::string_view menu_action_label(MenuAction a) { return row(a).label.pick(); }

std::optional<MenuAction> menu_action_from_id(std::string_view id) {
    // The reverse of row(): "wisp-undo" is found at index 2 and becomes the action with value 2.
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        if (kActions[i].id == id) return static_cast<MenuAction>(i);
    }
    return std::nullopt;
}

// Packs the answer into one byte, with kNoAction standing for an unknown id.
std::uint8_t menu_action_index_from_id(std::string_view id) {
    const auto a = menu_action_from_id(id);
    return a ? static_cast<std::uint8_t>(*a) : kNoAction;
}

// None covers both an unknown id and the items without a fixed tray label, Undo and Focus. Quit
// has no row in the table, so its id is tested apart. Hide gets a wording that fits both
// directions, since the tray item also brings the pet back.
std::optional<std::string_view> tray_item_label(std::string_view id) {
    const auto action = menu_action_from_id(id);
    if (!action) {
        if (id == kQuitId) return kQuit.pick();
        return std::nullopt;
    }
    switch (*action) {
        case MenuAction::Undo:
        case MenuAction::Focus: return std::nullopt;
        case MenuAction::Hide: return kTrayHide.pick();
        default: return menu_action_label(*action);
    }
}

}  // namespace norvik::desktop
