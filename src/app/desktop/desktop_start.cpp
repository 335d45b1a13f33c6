/*
 * Sets up the desktop integration for a run and winds it down at the exit. The start fills the app
 * object's callbacks, joins it to the pet when one exists, starts the host when there is a shell,
 * and last registers the app and the run in the managed states. The stop finds the run there, so a
 * start that returned early makes the stop return at once too.
 */
#include "app/desktop/desktop_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/desktop/desktop_neighbours.h"
#include "desktop/clock.h"
#include "desktop/host/desktop_host.h"
#include "pet/window/pet_runtime.h"
#include "platform/single_instance.h"
#include "platform/system_language.h"
#include "platform/user_temp.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace {

// What the run keeps of the desktop integration, as one managed state.
struct DesktopRun {
    desktop::SystemDesktopClock clock;
    std::shared_ptr<desktop::DesktopApp> app;
    std::unique_ptr<desktop::DesktopHost> host;
};

}  // namespace

void start_desktop(App& a) {
    const auto state = a.states().find<AppState>();
    if (!state) return;
    auto run = std::make_shared<DesktopRun>();
    run->app = std::make_shared<desktop::DesktopApp>(a.runtime(), run->clock, [](std::function<void()> fn) {
        shell::on_main(std::move(fn));
    });
    desktop::DesktopApp& d = *run->app;
    // Held weakly so that these callbacks do not keep the application state alive; once it is gone
    // they answer with a default Config and a null store.
    std::weak_ptr<AppState> weak_state = state;
    d.settings = [weak_state] {
        const auto s = weak_state.lock();
        return s ? s->settings.current() : Config{};
    };
    d.archive = [weak_state] {
        const auto s = weak_state.lock();
        return s ? s->store : std::shared_ptr<Store>();
    };
    d.request_exit = [&a](int code) { a.request_exit(code); };
    d.system_language_tag = [] { return platform::system_ui_language_tag(); };
    d.second_start_wakes = a.can_be_woken();
    // Set in a demo run only. Without a session folder the answer is false.
    if (state->paths.demo) {
        d.normal_run_beside = [] {
            const auto session = platform::user_temp_dir();
            return session && platform::first_copy_runs(*session);
        };
    }
    wire_desktop_services(d, a.states());
    if (const auto runtime = a.states().find<pet::PetRuntime>()) {
        d.user_idle_ms = [runtime]() -> std::optional<std::uint64_t> {
            const auto secs = runtime->app().desktop.user_idle_secs();
            // An unknown idle time stays empty instead of turning into 0, which would read as a
            // user active right now; 3 seconds become 3000.
            if (!secs) return std::nullopt;
            return *secs * 1000;
        };
        // The pet keeps quiet and reads during a focus work phase.
        std::weak_ptr<desktop::DesktopApp> weak_app = run->app;
        // Weak because user_idle_ms above holds the runtime strongly: a strong pointer back to the
        // app would close a cycle and neither would be freed.
        runtime->app().focus_work_running = [weak_app] {
            const auto app = weak_app.lock();
            return app && app->focus->with([](const desktop::FocusSession& s) {
                return s.running == desktop::PhaseKind::work;
            });
        };
        // Set while the pet is still hidden: no gesture can come yet.
        wire_pet_to_desktop(runtime->app(), a.states());
    }
    if (a.shell()) {
        run->host = std::make_unique<desktop::DesktopHost>(*a.shell(), run->app);
        run->host->start(state->paths.data_dir / "icons");
    }
    // The neighbours reach the desktop's operations through it.
    a.states().manage(run->app);
    // Keeps the host alive after this function returns.
    a.states().manage(run);
}

void stop_desktop(App& a) {
    const auto run = a.states().find<DesktopRun>();
    if (!run) return;
    // Raised before the host stops, so whatever runs during the stop already sees it.
    run->app->closing = true;
    if (run->host) run->host->stop();
}

}  // namespace norvik::app
