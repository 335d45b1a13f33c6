#include "app/pet_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "core/log.h"
#include "pet/engine/start.h"
#include "pet/event_voice.h"
#include "pet/state_file.h"
#include "pet/window/shell_windows.h"
#include "pet/window_ops.h"

namespace norvik::app {
namespace {

// Everything the pet's operations reach, owned for the run.
struct PetRuntime {
    pet::SystemClock clock;
    std::shared_ptr<platform::MonitorSnapshot> monitors;
    std::unique_ptr<platform::Desktop> desktop;
    std::unique_ptr<pet::PetWindows> windows;
    pet::ShellPetWindows* shell_windows = nullptr;
    std::unique_ptr<pet::EventVoice> voice;
    std::unique_ptr<pet::PetApp> app;
    std::unique_ptr<pet::EngineThread> engine;
};

}  // namespace

void start_pet(App& a) {
    const auto cell = a.states().find<pet::PetStateCell>();
    const auto state = a.states().find<AppState>();
    if (!cell || !state) return;
    auto rt = std::make_shared<PetRuntime>();
    pet::restore_pet_state(*cell, state->paths.data_dir / "state.json", rt->clock.unix_seconds());

    if (a.shell()) {
        rt->monitors = platform::start_monitor_snapshot();
        rt->desktop = platform::open_desktop(rt->monitors);
    }
    if (!rt->desktop) {
        if (a.shell()) {
            log::get("norvik_lib::desktop::windows")
                ->warn("sessione senza X11: la zirla non sale sulle finestre e non sente l'inattività");
        }
        rt->desktop = std::make_unique<pet::NoDesktop>();
    }
    if (a.shell()) {
        auto w = std::make_unique<pet::ShellPetWindows>(*a.shell(), *rt->desktop);
        rt->shell_windows = w.get();
        rt->windows = std::move(w);
    } else {
        rt->windows = std::make_unique<pet::NoWindows>();
    }
    ManagedStates& states = a.states();
    auto settings = [&states] {
        const auto s = states.find<AppState>();
        return s ? s->settings.current().pet : default_pet_config();
    };
    rt->voice = std::make_unique<pet::EventVoice>(*cell, *rt->windows);
    rt->app = std::make_unique<pet::PetApp>(*cell, *rt->windows, *rt->desktop, *rt->voice, rt->clock, settings);
    states.manage(rt);

    if (!a.shell()) return;
    pet::PetApp& pa = *rt->app;
    pet::apply_pet_size(pa, pet::size_scale(settings().size));
    pet::place_pet_initially(pa);
    pet::set_pet_visible(pa, true);
    rt->engine = pet::start_pet_engine(pa);
}

void stop_pet(App& a) {
    const auto rt = a.states().find<PetRuntime>();
    if (!rt) return;
    if (rt->shell_windows) rt->shell_windows->close();
    rt->engine.reset();
    pet::save_pet_state(*rt->app);
}

}  // namespace norvik::app
