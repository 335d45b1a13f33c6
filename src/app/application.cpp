/*
 * Carries a run from its start to its closing line. build_and_run prepares the web engine, the
 * fixed configuration and the application in that order, then gives App::run two steps:
 * start_application, called inside the event loop, and end_application, called once the loop has
 * ended. The StartupContext passes through all of this and gathers notices until it is moved into
 * the setup step. The session-end cleaner is a separate way in that uses none of these steps.
 */
#include "app/application.h"

#include <cstdio>

#include "app/builder.h"
#include "app/fatal.h"
#include "app/hooks.h"
#include "app/portable.h"
#include "desktop/portable/portable_session.h"
#include "platform/detached_process.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "app/setup_step.h"
#include "app/webview_setup.h"
#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "platform/thread_stack.h"
#include "shell/embedded_assets.h"

namespace norvik::app {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
constexpr BiText kBuildFailed{"Norvik non parte: {}{}", "Norvik won't start: {}{}"};
constexpr BiText kNoFixedConfig{"la configurazione fissa non si costruisce: {}",
                                "the fixed configuration can't be built: {}"};

}  // namespace

int run_session_end_cleanup(int argc, char** argv) {
    // No window, no language, no lock, no log: the clean-up after a portable
    // run, once that run's process has ended.
    const auto executable = platform::current_executable();
    const auto base = executable ? portable_base_dir(*executable) : std::nullopt;
    if (!base) return 0;
    // argv[1] is the flag itself, so argc must be at least 2; with exactly 2 the list is empty.
    const std::vector<std::string> after_flag(argv + 2, argv + argc);
    const desktop::CleanupPlaces places{*base, *base / "data", desktop::user_folders_from_environment(),
                                        platform::machine_name()};
    desktop::run_cleaner(places, desktop::parse_cleaner_args(after_flag), std::chrono::seconds(60),
                         std::chrono::seconds(2), platform::files_held_under);
    return 0;
}

int build_and_run(StartupContext ctx, const std::filesystem::path& executable,
                  const std::optional<std::filesystem::path>& fatal_folder) {
    // Web engine and its data folder.
    const std::optional<std::filesystem::path> data =
        ctx.portable_base ? std::optional{*ctx.portable_base / "data"} : std::nullopt;
    auto webview = prepare_webview2(executable.parent_path(), data);
    // The next line dereferences webview, so this relies on fatal_startup_error not returning.
    if (!webview) fatal_startup_error(fatal_folder, webview.error());
    ctx.notices.insert(ctx.notices.end(), webview->begin(), webview->end());

    // The fixed configuration, built on a thread of its own with a large stack.
    std::optional<shell::AppConfig> config;
    std::string config_error;
    const auto thread = platform::run_on_thread_with_stack(kConfigThreadStack, [&] {
        // An exception that left a thread's function would end the process, so its text is carried
        // out in config_error instead.
        try {
            config = shell::build_app_context(shell::program_assets());
        } catch (const std::exception& e) {
            config_error = e.what();
        }
    });
    if (!thread) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 101;
    }
    if (!config) {
        std::fprintf(stderr, "Norvik: %s\n", fill(kNoFixedConfig.pick(), {config_error}).c_str());
        return 101;
    }

    // A portable run keeps every folder of the shell inside its data folder.
    if (data) config->folder_override = shell::AppFolders{*data, *data, *data / "webview", *data / "cache", *data / "logs"};

    // Joined before the build, so notices added by build_application are not in its failure text;
    // they stay in ctx for the setup step.
    const std::string warnings = joined_warnings(ctx.notices);
    // App keeps a reference to *config, which is declared before built and so is destroyed after
    // it.
    auto built = build_application(ctx, *config, {executable.string()});
    if (!built) fatal_startup_error(fatal_folder, fill(kBuildFailed.pick(), {built.error(), warnings}));
    if (built->handed_over) return 0;

    App& app = *built->app;
    // The lambda is mutable because ctx is moved out of it, which makes it good for one call only.
    return app.run([ctx = std::move(ctx), executable, fatal_folder](App& a) mutable {
        start_application(a, std::move(ctx), executable, fatal_folder);
    }, end_application);
}

void start_application(App& a, StartupContext ctx, const std::filesystem::path& executable,
                       const std::optional<std::filesystem::path>& fatal_folder) {
    // Copied now, because ctx is moved away on the next line but the stamp is logged later.
    const auto started_at = ctx.started_at;
    auto setup = setup_app({a.runtime(), executable, [&a](int code) { a.request_exit(code); }}, std::move(ctx));
    if (!setup) {
        // Told like every failed start; the run then ends in order.
        report_failed_start(fatal_folder, fill(kBuildFailed.pick(), {setup.error(), ""}));
        a.request_exit(1);
        return;
    }
    log::get("norvik_lib")->info("avvio: processo partito a {} ms, preparazione finita a {} ms", start_stamp(started_at),
                                 start_stamp());
    hooks::on_setup_state(a, *setup->state);
    a.states().manage(setup->state);
    a.states().manage(std::make_shared<StartupTaskInputs>(std::move(setup->startup)));
    // The state and the startup inputs are managed before this hook, so whatever it starts can
    // find them.
    hooks::on_setup_done(a);
}

void end_application(App& a) {
    hooks::on_exit(a);
    log::get("norvik_lib")->info("Norvik chiusa");
    log::flush();
}

}  // namespace norvik::app
