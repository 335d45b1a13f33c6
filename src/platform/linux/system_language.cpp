#include "platform/system_language.h"

#include <cstdlib>
#include <string_view>

namespace norvik::platform {

std::string system_ui_language_tag() {
    // GLib's order: LANGUAGE (a colon-separated preference list), LC_ALL,
    // LC_MESSAGES, LANG; the first one set and not empty wins.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view v{value};
        if (std::string_view{name} == "LANGUAGE") v = v.substr(0, v.find(':'));
        if (v.empty()) continue;
        return std::string(v);
    }
    return {};
}

}  // namespace norvik::platform
