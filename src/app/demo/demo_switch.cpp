/*
 * Decides from the command line, then from the environment, whether to run as a demo. Here
 * `automatic` means a demo without a chosen language, while an absent value means no demo at all.
 */
#include "app/demo/demo_switch.h"

#include <cstdlib>
#include <vector>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::app {

UiLanguage parse_ui_language(std::string_view text) {
    const std::string lang = ascii_lower(trim_unicode(text));
    if (lang == "it") return UiLanguage::it;
    if (lang == "en") return UiLanguage::en;
    return UiLanguage::automatic;
}

std::optional<UiLanguage> demo_mode_from(std::span<const std::string_view> args,
                                         std::optional<std::string_view> env_value) {
    constexpr std::string_view kSwitch = "--demo";
    constexpr std::string_view kWithLanguage = "--demo=";
    for (const std::string_view arg : args) {
        if (arg == kSwitch) return UiLanguage::automatic;
        // "--demo=en" gives en; "--demo=" and "--demo=fr" still start a demo, with the automatic
        // language. The first matching argument decides.
        if (arg.size() > kSwitch.size() && arg.starts_with(kWithLanguage)) {
            return parse_ui_language(arg.substr(kWithLanguage.size()));
        }
    }
    // A value that is not text counts as unset.
    if (!env_value || !is_valid_utf8(*env_value)) return std::nullopt;
    const std::string value = ascii_lower(trim_unicode(*env_value));
    if (value == "1" || value == "true") return UiLanguage::automatic;
    const UiLanguage lang = parse_ui_language(value);
    // Unlike the switch, an unknown word in the variable doesn't start a demo: "0" or "fr" counts
    // as not set, " EN " gives en.
    if (lang == UiLanguage::automatic) return std::nullopt;
    return lang;
}

std::optional<UiLanguage> demo_mode_from_args(int argc, char** argv) {
    // Arguments that are not UTF-8 are compared as bytes: they never match.
    std::vector<std::string_view> args;
    // Starts at 1 to skip the program's path.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const char* env = std::getenv("NORVIK_DEMO");
    return demo_mode_from(args, env ? std::optional<std::string_view>(env) : std::nullopt);
}

}  // namespace norvik::app
