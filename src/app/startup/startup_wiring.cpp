/*
 * Connects the start-up task to the running application and brings it down again.
 * spawn_startup_task() begins with the default services and overwrites those whose subsystem
 * exists, so a missing one leaves a harmless default or a step that does nothing.
 * StartupTaskControl is shared between the application's states and the task's coroutine; it
 * carries the exit signal one way and the end of the task the other. At the exit the main thread
 * requests the end, stops the tick, and keeps running posted window work while it waits.
 */
#include "app/startup/startup_wiring.h"

#include <condition_variable>
#include <mutex>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/reveal_file.h"
#include "app/settings/settings_wiring.h"
#include "app/startup/startup_task.h"
#include "app/startup/upkeep_neighbours.h"
#include "companions/notices/notices.h"
#include "core/log.h"
#include "core/stop_signal.h"
#include "desktop/desktop_app.h"
#include "desktop/menu/tray_menu.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "pet/engine/start.h"
#include "pet/operations.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"
#include "settings/autostart/autostart_choice.h"
#include "settings/config_file.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

// The longest time the exit waits for the task before it goes on without it.
constexpr auto kExitWait = std::chrono::seconds(5);
// How long the exit sleeps between two rounds of main-thread work.
constexpr auto kExitPoll = std::chrono::milliseconds(10);

// The task's life: the exit asks it to end and waits until it has.
struct StartupTaskControl {
    // The services keep references to this signal, so the control has to outlive them.
    StopSignal exit;
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    // The pet engine the task started; it ends with the pet at the exit.
    std::unique_ptr<pet::EngineThread> engine;
    // The upkeep's tick, stopped at the exit.
    std::mutex ticks_mutex;
    // Weak because the running upkeep owns the source: lock() gives null before the source is made
    // and after the task let go of it.
    std::weak_ptr<TickSource> ticks;

    // Sets the flag under the mutex, so the waiting exit cannot miss the change between its check
    // and its wait.
    void mark_ended() {
        std::lock_guard lock(mutex);
        ended = true;
        ended_cv.notify_all();
    }
};

// Posts `fn` to the main thread and resumes the task once it ran there.
asio::awaitable<void> run_on_main(std::function<void()> fn) {
    // Remembered so that the task resumes on its own executor after the detour to the main thread.
    auto executor = co_await asio::this_coro::executor;
    // Named, not a temporary in the co_await: GCC 12 destroys such
    // temporaries twice.
    auto initiation = [fn = std::move(fn), executor](auto handler) mutable {
        // The handler can be moved but not copied; behind a shared_ptr both lambdas can hold it
        // and stay copyable.
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        shell::on_main([fn = std::move(fn), resume, executor] {
            fn();
            // Posted, not called: a direct call would continue the task on the main thread.
            asio::post(executor, [resume] { std::move (*resume)(); });
        });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
}

void wire_pet(StartupServices& s, App& app, StartupTaskControl& control) {
    const auto runtime = app.states().find<pet::PetRuntime>();
    shell::Shell* shell = app.shell();
    s.make_bubble_click_through = [shell]() -> std::expected<void, std::string> {
        // No shell or no bubble window counts as success, so show_pet() logs nothing.
        if (!shell || !shell->has_window(pet::label::bubble)) return {};
        if (!shell->set_click_through(pet::label::bubble, true)) return std::unexpected(std::string("finestra rifiutata"));
        return {};
    };
    // Without a pet runtime the defaults stay: the size step returns false and the voice only
    // writes to the log.
    if (!runtime) return;
    // The lambdas keep this bare pointer, so the pet runtime has to outlive the task.
    pet::PetApp* pet_app = &runtime->app();
    s.size_place_and_show_pet = [pet_app](double factor) {
        if (!pet_app->windows.exists(pet::label::wisp)) return false;
        // Size and place come before showing, so the pet is made visible with both already
        // applied.
        pet::apply_pet_size(*pet_app, factor);
        pet::place_pet_initially(*pet_app);
        pet::set_pet_visible(*pet_app, true);
        return true;
    };
    s.start_pet_engine = [pet_app, &control] {
        // A null result leaves the control's engine untouched. The engine belongs to the control,
        // not to the task, and so survives the task's end.
        if (auto engine = pet::start_pet_engine(*pet_app)) control.engine = std::move(engine);
    };
    join_pet_voice(s, *pet_app);
}

void wire_state(StartupServices& s, const std::shared_ptr<AppState>& state) {
    // Reads the setting when the step runs, not while wiring.
    s.pet_size_factor = [state] { return state ? pet::size_scale(state->settings.current().pet.size) : 1.0; };
    // Without the state the upkeep has no portable base, and its ticks skip the folder check.
    if (!state) return;
    s.config_backup_path = [state]() -> std::expected<fs::path, std::string> {
        auto path = config_backup_path(state->paths.settings_file);
        // Reduces the error to its message, the only part the service's type can carry.
        if (!path) return std::unexpected(path.error().message);
        return *path;
    };
    UpkeepServices& u = s.upkeep;
    u.portable_base = state->paths.portable_base;
    u.stop_writing_files = [] { log::stop_writing_files(); };
    u.shutdown_model_server = [state]() -> asio::awaitable<void> { co_await shutdown_llama_server(state->llm); };
    // The settings are read anew at each turn, so a changed idle time applies without a restart.
    // The turn comes on even ticks, about every 10 s.
    u.idle_shutdown_turn = [state] { idle_shutdown_turn(state->llm, state->settings.current().llm.idle_shutdown_secs); };
}

// Takes the pointer by value: the coroutine runs detached from the step that spawned it and has to
// keep the services alive itself.
asio::awaitable<void> run_first_run_check(std::shared_ptr<SettingsServices> services) {
    co_await first_run_check(*services->first_run);
}

// The neighbours of steps 8 to 12, each found when its step runs.
void wire_neighbours(StartupServices& s, App& app) {
    ManagedStates* states = &app.states();
    Runtime* runtime = &app.runtime();
    s.first_run_check = [states, runtime] {
        // Spawning returns at once, so the start-up task does not wait for the check.
        if (auto services = states->find<SettingsServices>()) runtime->spawn(run_first_run_check(std::move(services)));
    };
    s.repair_autostart = [states] {
        if (const auto services = states->find<SettingsServices>()) {
            repair_autostart(services->page->autostart_handle(), services->page->settings);
        }
    };
    s.register_chat_shortcut = [states] {
        if (const auto desktop = states->find<desktop::DesktopApp>()) desktop::register_chat_shortcut(*desktop);
    };
    s.refresh_undo_item = [states] {
        if (const auto desktop = states->find<desktop::DesktopApp>()) desktop::refresh_undo_item(*desktop);
    };
    s.start_folder_watch = [states] {
        if (const auto env = companions::companion_env(*states)) companions::start_folder_watch(*env);
    };
    // Replaces the default, which reports success without showing anything.
    s.reveal_in_file_manager = reveal_or_open_itself;
}

void wire_upkeep(UpkeepServices& u, App& app, StopSignal& exit) {
    ManagedStates* states = &app.states();
    // Passes a lookup instead of the object, so a desktop registered later can still be found.
    join_desktop_duties(u, [states] { return states->find<desktop::DesktopApp>(); }, exit);
    join_companion_duties(u, [states] { return companions::companion_env(*states); });
}

asio::awaitable<void> run_and_mark(StartupServices s, StartupTaskInputs inputs, Runtime& runtime,
                                   std::shared_ptr<StartupTaskControl> control) {
    try {
        co_await startup_task(std::move(s), std::move(inputs), runtime, control->exit);
    } catch (const std::exception& e) {
        // Logged here so that a failed start still reaches mark_ended() below; otherwise the exit
        // would wait out its full five seconds.
        log::get("norvik_lib")->error("attività di avvio interrotta: {}", e.what());
    }
    control->mark_ended();
}

}  // namespace

void join_pet_voice(StartupServices& s, pet::PetApp& pet) {
    pet::PetApp* pet_app = &pet;
    // Replaces pet_notify and pet_say separately, since the default one is a copy of the other.
    s.pet_notify = [pet_app](const std::string& text, pet::BubbleMood mood, std::uint64_t ttl) {
        pet::pet_notify(*pet_app, text, mood, ttl);
    };
    s.pet_say = [pet_app](const std::string& text, pet::BubbleMood mood, std::uint64_t ttl) {
        pet::pet_say(*pet_app, text, mood, ttl);
    };
    s.pet_play_for = [pet_app](pet::PetAnim anim, std::uint64_t ms) { pet::pet_play_for(*pet_app, anim, ms); };
    s.pet_sound = [pet_app](pet::PetSound sound) { pet::pet_sound(*pet_app, sound); };
}

void spawn_startup_task(App& app) {
    auto control = std::make_shared<StartupTaskControl>();
    // Registered so that end_startup_task() and end_pet_engine() can find it.
    app.states().manage(control);
    StartupServices s = default_startup_services(app.runtime(), control->exit);
    s.on_main = run_on_main;
    s.make_ticks = [&app, control] {
        auto ticks = make_boot_clock_ticks(app.runtime().executor());
        // The lock settles a race with the exit. If end_startup_task() locks first, its request is
        // already visible to the check below; if this side locks first, the exit finds the source
        // through the weak pointer and stops it.
        std::lock_guard lock(control->ticks_mutex);
        control->ticks = ticks;
        // An exit that came first has nothing to stop yet: stop it here.
        if (control->exit.requested()) ticks->stop();
        return ticks;
    };
    // The wiring has to follow the defaults, as it overwrites them one by one.
    wire_pet(s, app, *control);
    wire_state(s, app.states().find<AppState>());
    wire_neighbours(s, app);
    wire_upkeep(s.upkeep, app, control->exit);
    const auto inputs = app.states().find<StartupTaskInputs>();
    // Without registered inputs the task runs with empty ones and tells no start notices. The
    // coroutine gets its own share of the control, which keeps the exit signal valid for as long
    // as it runs.
    app.runtime().spawn(run_and_mark(std::move(s), inputs ? *inputs : StartupTaskInputs{}, app.runtime(), control));
}

void end_startup_task(App& app) {
    const auto control = app.states().find<StartupTaskControl>();
    // No task was spawned, so there is nothing to wait for.
    if (!control) return;
    // Requested before ticks_mutex is taken; make_ticks relies on this order to notice an exit
    // that came first.
    control->exit.request();
    {
        std::lock_guard ticks_lock(control->ticks_mutex);
        if (const auto ticks = control->ticks.lock()) ticks->stop();
    }
    // The task may be waiting for this very thread (its window steps run
    // here, its blocking steps ask the loop and wait): what waits for the
    // main thread runs meanwhile, or an exit during the start would stall.
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    std::unique_lock lock(control->mutex);
    while (!control->ended) {
        // Gives up after five seconds and leaves the task running; its own share of the control
        // keeps that valid.
        if (std::chrono::steady_clock::now() >= deadline) {
            log::get("norvik_lib")->warn("attività di avvio ancora in corso all'uscita");
            return;
        }
        // Released while the main work runs, so mark_ended() can take the mutex meanwhile.
        lock.unlock();
        shell::run_waiting_main_work();
        lock.lock();
        // mark_ended() wakes this at once; otherwise it returns after 10 ms to run newly posted
        // main-thread work.
        control->ended_cv.wait_for(lock, kExitPoll, [&] { return control->ended; });
    }
}

void end_pet_engine(App& app) {
    // Destroys the engine object; a second call finds a null pointer and does nothing.
    if (const auto control = app.states().find<StartupTaskControl>()) control->engine.reset();
}

}  // namespace norvik::app
