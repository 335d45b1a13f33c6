/*
 * Builds bilingual start warnings and strings the warnings together for the failed-start message,
 * leaving information notices out.
 */
#include "app/startup.h"

#include "core/text_util.h"

namespace norvik::app {

StartupNotice startup_warning(const BiText& text, std::initializer_list<std::string_view> values) {
    return {StartupNotice::Level::warning, fill(text.it, values), fill(text.pick(), values)};
}

std::string joined_warnings(const std::vector<StartupNotice>& notices) {
    std::string out;
    for (const auto& n : notices) {
        if (n.level != StartupNotice::Level::warning) continue;
        // The separator also goes before the first text; no warnings give an empty string.
        out += "\n\n";
        out += n.shown.empty() ? n.text : n.shown;
    }
    return out;
}

}  // namespace norvik::app
