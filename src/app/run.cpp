/*
 * Carries a start from the command line to build_and_run, or ends it early. Arguments for the
 * end-of-session cleaner branch off first; then come the environment, the interface language and
 * the executable's path, from which the portable folder is worked out. A portable run must next
 * prove its data folder writable and ask for its lock before the session begins there. What is
 * found on the way gathers in a StartupContext, because the log opens only later, in setup_app.
 */
#include "app/run.h"

#include <cstdlib>
#include <string_view>

#include "app/application.h"
#include "app/demo/demo_folder.h"
#include "app/demo/demo_switch.h"
#include "app/fatal.h"
#include "app/portable.h"
#include "app/startup.h"
#include "core/language.h"
#include "core/text_util.h"
#include "desktop/portable/portable_session.h"
#include "platform/shell.h"
#include "platform/process.h"
#include "platform/session_bus.h"
#include "platform/system_language.h"
#include "platform/user_environment.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

constexpr BiText kReadOnlyPortable{
    "Norvik è in modalità portatile ma non può scrivere in {}: {}.\n\nTogli la protezione da scrittura alla "
    "chiavetta o copia la cartella di Norvik in un posto scrivibile.",
    "Norvik is in portable mode but can't write to {}: {}.\n\nRemove the write protection from the USB drive or "
    "copy the Norvik folder somewhere writable."};
constexpr BiText kNorvikAlreadyOpen{
    "Norvik è già aperta da questa cartella: cerca la zirla sullo schermo o la sua icona tra quelle di sistema.",
    "Norvik is already open from this folder: look for the wisp on the screen or for its icon in the system tray."};
constexpr BiText kNoExecutable{"Norvik non trova il proprio eseguibile: {}", "Norvik can't find its own executable: {}"};
constexpr BiText kNoFolderLock{"istanza unica non garantita ({}): {}", "single instance not guaranteed ({}): {}"};

// True when the system asks for Italian or English, or sets no language at all.
bool speaks_our_languages(std::string_view tag) {
    // Keeps the language part alone: it_IT.UTF-8 is cut at the underscore to "it", C.UTF-8 at the
    // dot to "C"; a tag with no separator stays whole, since substr accepts npos as a length.
    const std::string_view first = tag.substr(0, tag.find_first_of("-._@"));
    if (first.empty() || first == "C" || first == "POSIX") return true;
    // The length check keeps a longer code such as "enm" from passing as English.
    return detect_ui_language(tag) == Language::it ||
           (first.size() == 2 && (first[0] == 'e' || first[0] == 'E') && (first[1] == 'n' || first[1] == 'N'));
}

}  // namespace

int run(int argc, char** argv) {
    // End-of-session cleaner of a portable run: a process of its own, no window.
    if (argc > 1 && std::string_view{argv[1]} == "--fine-sessione") return run_session_end_cleanup(argc, argv);

    // The walking pet needs X11 window queries; under Wayland we go through XWayland.
    platform::set_own_variable("GDK_BACKEND", "x11");
    platform::forgo_session_bus_autolaunch();

    // Set before the first pick(), so that even the earliest error message follows the system's
    // language.
    const std::string system_tag = platform::system_ui_language_tag();
    set_ui_language(detect_ui_language(system_tag));

    const auto executable = platform::current_executable();
    // Without an executable path there is no portable folder either; the start goes on just far
    // enough to choose a folder for the error report, then ends at the check below.
    const std::optional<fs::path> portable_base =
        executable ? portable_base_dir(*executable) : std::optional<fs::path>{};
    StartupContext ctx;
    ctx.portable_base = portable_base;
    if (!speaks_our_languages(system_tag)) {
        ctx.notices.push_back({StartupNotice::Level::information,
                               fill("lingua di sistema {}: né italiano né inglese, parlo inglese", {system_tag})});
    }

    std::optional<fs::path> fatal_folder;
    if (portable_base) {
        const fs::path data = *portable_base / "data";
        fatal_folder = data / "logs";
        // Tested before the lock, so a write-protected drive gets its own explanation rather than
        // a lock error. No folder is passed, as the one for logs sits in the very place that can't
        // be written.
        if (auto w = probe_writable(data); !w) {
            fatal_startup_error(std::nullopt, fill(kReadOnlyPortable.pick(), {data.string(), w.error()}));
        }
        const auto lock = lock_data_folder(data);
        // A second start from the same folder isn't an error: it says so and exits with 0. A lock
        // that failed for another reason only adds a warning below, and the start goes on.
        if (lock && *lock == platform::LockOutcome::busy) {
            show_start_message(std::string(kNorvikAlreadyOpen.pick()));
            return 0;
        }
        if (!lock) {
            ctx.notices.push_back(startup_warning(kNoFolderLock, {data.string(), lock.error()}));
        }
    } else if (auto tmp = platform::user_temp_dir()) {
        fatal_folder = *tmp;
    }

    // Everything below dereferences executable, so this call must not return.
    if (!executable) fatal_startup_error(fatal_folder, fill(kNoExecutable.pick(), {executable.error()}));

    if (portable_base) {
        // Before the run points the user's folders into its data folder: the
        // journal records the user's own.
        const desktop::CleanupPlaces places{*portable_base, *portable_base / "data",
                                            desktop::user_folders_from_environment(), platform::machine_name()};
        for (auto& notice : desktop::begin_portable_session(places, *executable)) {
            ctx.notices.push_back({notice.warning ? StartupNotice::Level::warning : StartupNotice::Level::information,
                                   std::move(notice.text), {}});
        }
        enter_portable_environment(*portable_base / "data");
    }

    // Demo mode: its own folder, locked and emptied before the build; a
    // refused folder ends the start without an error file.
    if (const auto demo_language = demo_mode_from_args(argc, argv)) {
        const auto portable_data = portable_base ? std::optional{*portable_base / "data"} : std::nullopt;
        auto folder = demo_folder(portable_data);
        if (!folder) fatal_startup_error(std::nullopt, folder.error());
        auto data = prepare_demo_folder(*folder);
        if (!data) fatal_startup_error(std::nullopt, data.error());
        ctx.demo_data_dir = std::move(*data);
        ctx.demo_language = *demo_language;
    }

    return build_and_run(std::move(ctx), *executable, fatal_folder);
}

}  // namespace norvik::app
