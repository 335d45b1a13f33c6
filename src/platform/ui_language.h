#pragma once
// The UI language the system asks for, and the `ui.language` setting resolved
// against it.
#include "core/language.h"

namespace norvik::platform {

// The user's default UI language, asked again at each call.
Language system_ui_language();

// `it` and `en` as they are; `automatic` follows the system.
Language resolve_ui_language(UiLanguage setting);

}  // namespace norvik::platform
