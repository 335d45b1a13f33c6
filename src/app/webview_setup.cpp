#include "app/webview_setup.h"

#include <cstdlib>
#include <utility>

#include <webkit2/webkit2.h>

#include "core/language.h"
#include "core/text_util.h"
#include "platform/user_environment.h"

namespace norvik::app {
namespace {

constexpr BiText kDataFolderFailed{"Impossibile creare la cartella dati della webview ({}): {}",
                                   "Can't create the webview data folder ({}): {}"};

// The engine's own variables for its processes, unless the user set them:
// - Mesa's software renderer, which draws the pages where there is no
//   graphics card, splits every frame across one thread per core; for
//   windows as small as the pet's the hand-over costs more than the drawing
//   (a resting pet's web process took a quarter less with one thread);
// - the program's monitor of the machine's memory reads the kernel's figures
//   every second all day long; each web process still watches its own.
void quiet_engine_defaults() {
    for (const auto& [name, value] : {std::pair{"LP_NUM_THREADS", "1"},
                                      std::pair{"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"}}) {
        if (!std::getenv(name)) platform::set_own_variable(name, value);
    }
}

}  // namespace

std::expected<std::vector<StartupNotice>, std::string> prepare_webview2(
    const std::filesystem::path& executable_dir, const std::optional<std::filesystem::path>& data_dir) {
    std::vector<StartupNotice> notices;
    quiet_engine_defaults();
    if (data_dir) {
        const auto web = *data_dir / "webview";
        std::error_code ec;
        std::filesystem::create_directories(web, ec);
        if (ec) return std::unexpected(fill(kDataFolderFailed.pick(), {web.string(), ec.message()}));
        platform::set_own_variable("WEBVIEW2_USER_DATA_FOLDER", web.string());
    }
    const auto fixed = executable_dir / "webview2";
    std::error_code ec;
    const bool fixed_present = std::filesystem::is_directory(fixed, ec);
    const char* force = std::getenv("NORVIK_FORCE_FIXED_WEBVIEW");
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
