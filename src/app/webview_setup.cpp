/*
 * Prepares the web engine before windows open: it applies the engine defaults, makes and publishes
 * the web data folder when a data folder is given, and returns one notice describing the engine.
 * Failing to make that folder is the one case that ends in an error text.
 */
#include "app/webview_setup.h"

#include <cstdlib>

#include <webkit2/webkit2.h>

#include "core/language.h"
#include "core/text_util.h"
#include "platform/own_folder.h"
#include "platform/user_environment.h"
#include "shell/engine_defaults.h"

namespace norvik::app {
namespace {

constexpr BiText kDataFolderFailed{"Impossibile creare la cartella dati della webview ({}): {}",
                                   "Can't create the webview data folder ({}): {}"};

}  // namespace

std::expected<std::vector<StartupNotice>, std::string> prepare_webview2(
    const std::filesystem::path& executable_dir, const std::optional<std::filesystem::path>& data_dir) {
    std::vector<StartupNotice> notices;
    shell::set_engine_defaults();
    if (data_dir) {
        const auto web = *data_dir / "webview";
        // The folder is made before the variable is set, so a failure returns with the variable
        // untouched.
        if (auto made = platform::make_own_folder(web); !made) {
            return std::unexpected(fill(kDataFolderFailed.pick(), {web.string(), made.error()}));
        }
        platform::set_own_variable("WEBVIEW2_USER_DATA_FOLDER", web.string());
    }
    const auto fixed = executable_dir / "webview2";
    // With an error code the check doesn't throw; a folder that can't be examined is reported as
    // absent.
    std::error_code ec;
    const bool fixed_present = std::filesystem::is_directory(fixed, ec);
    const char* force = std::getenv("NORVIK_FORCE_FIXED_WEBVIEW");
    // The version is asked of the library at run time; parts 2, 44 and 1 would read "2.44.1".
    const std::string engine = std::to_string(webkit_get_major_version()) + "." +
                               std::to_string(webkit_get_minor_version()) + "." +
                               std::to_string(webkit_get_micro_version());
    notices.push_back({StartupNotice::Level::information,
                       fill("pagine disegnate da WebKitGTK {}; cartella {} {}, NORVIK_FORCE_FIXED_WEBVIEW={}: "
                            "su Linux non cambiano nulla",
                            {engine, fixed.string(), fixed_present ? "presente" : "assente",
                             force ? force : "(non impostata)"})});
    return notices;
}

}  // namespace norvik::app
