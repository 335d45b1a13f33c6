#pragma once
// The menu of a right click in a page: a text field gets the edit items a
// desktop's fields offer (Cut, Copy, Paste), selected text gets Copy, in the
// user's language; nothing of the engine's own menu (reload, back, input
// methods...) shows.
#include <webkit2/webkit2.h>

namespace norvik::shell {

// Cuts the engine's menu for the click described by `hit` down to those
// items, each enabled as the engine had it. Elsewhere the menu is left
// empty, and the engine opens none: a menu refused instead left the engine
// waiting for it, and no later right click opened one.
void keep_edit_items(WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace norvik::shell
