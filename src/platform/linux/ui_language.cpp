/*
 * Picks the interface language: an explicit setting wins, and the automatic one is detected from
 * the locale variables at each call.
 */
#include "platform/ui_language.h"

#include "platform/system_language.h"

namespace norvik::platform {

Language system_ui_language() { return detect_ui_language(system_ui_language_tag()); }

Language resolve_ui_language(UiLanguage setting) {
    switch (setting) {
        case UiLanguage::it: return Language::it;
        case UiLanguage::en: return Language::en;
        case UiLanguage::automatic: break;
    }
    return system_ui_language();
}

}  // namespace norvik::platform
