/*
 * Rebuilds the engine's right-click menu in two passes. The first notes in `offered` which edit
 * items the engine listed and whether each was enabled; the second fills the emptied menu with new
 * items in the table's order. The notes have to be complete before the menu is emptied, since the
 * engine's items are then gone from it.
 */
#include "shell/edit_menu.h"

#include <array>
#include <optional>
#include <string>

#include "core/language.h"

namespace norvik::shell {
namespace {

struct EditItem {
    WebKitContextMenuAction action;
    BiText label;  // with the toolkit's mnemonic
    bool outside_fields;  // offered on selected text that is not a field's
};

constexpr std::array<EditItem, 3> kEditItems{{
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, {"_Taglia", "Cu_t"}, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, {"_Copia", "_Copy"}, true},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, {"_Incolla", "_Paste"}, false},
}};

}  // namespace

void keep_edit_items(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    const bool field = webkit_hit_test_result_context_is_editable(hit);
    const bool selection = webkit_hit_test_result_context_is_selection(hit);
    // Whether the engine offered each item, and enabled it (nothing to cut
    // without a selection).
    std::array<std::optional<bool>, kEditItems.size()> offered;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        for (std::size_t i = 0; i < kEditItems.size(); ++i) {
            if (kEditItems[i].action != action) continue;
            GAction* engine_action = webkit_context_menu_item_get_gaction(item);
            // Three states: empty means not offered, false offered but disabled, true enabled. An
            // item without an action counts as enabled.
            offered[i] = !engine_action || g_action_get_enabled(engine_action);
        }
    }
    webkit_context_menu_remove_all(menu);
    for (std::size_t i = 0; i < kEditItems.size(); ++i) {
        const EditItem& e = kEditItems[i];
        // On selected text outside a field, `field` is false and `selection` true, so Copy alone
        // can pass, and only if the engine offered it.
        if (!offered[i] || !(field || (selection && e.outside_fields))) continue;
        const std::string label(e.label.pick());
        WebKitContextMenuItem* item = webkit_context_menu_item_new_from_stock_action_with_label(e.action, label.c_str());
        // The type check is also false for a null action, so such an item is appended as it is.
        if (GAction* action = webkit_context_menu_item_get_gaction(item); G_IS_SIMPLE_ACTION(action)) {
            g_simple_action_set_enabled(G_SIMPLE_ACTION(action), *offered[i]);
        }
        webkit_context_menu_append(menu, item);
    }
}

}  // namespace norvik::shell
