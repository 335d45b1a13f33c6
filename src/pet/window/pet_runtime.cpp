#include "pet/window/pet_runtime.h"

#include "core/log.h"
#include "pet/window/shell_windows.h"
#include "pet/window_ops.h"

namespace norvik::pet {

PetRuntime::PetRuntime(shell::Shell* shell, PetStateCell& state, std::function<PetConfig()> settings) {
    if (shell) {
        monitors_ = platform::start_monitor_snapshot();
        desktop_ = platform::open_desktop(monitors_);
        if (!desktop_) {
            log::get("norvik_lib::desktop::windows")
                ->warn("sessione senza X11: la zirla non sale sulle finestre e non sente l'inattività");
        }
    }
    if (!desktop_) desktop_ = std::make_unique<NoDesktop>();
    if (shell) {
        auto w = std::make_unique<ShellPetWindows>(*shell, *desktop_);
        shell_windows_ = w.get();
        windows_ = std::move(w);
    } else {
        windows_ = std::make_unique<NoWindows>();
    }
    voice_ = std::make_unique<EventVoice>(state, *windows_);
    app_ = std::make_unique<PetApp>(state, *windows_, *desktop_, *voice_, clock_, std::move(settings));
}

PetRuntime::~PetRuntime() { stop(); }

void PetRuntime::start(std::unique_ptr<RandomSource> random) {
    if (!shell_windows_ || engine_) return;
    apply_pet_size(*app_, size_scale(app_->settings().size));
    place_pet_initially(*app_);
    set_pet_visible(*app_, true);
    engine_ = start_pet_engine(*app_, std::move(random));
}

void PetRuntime::stop() {
    if (shell_windows_) shell_windows_->close();
    engine_.reset();
}

}  // namespace norvik::pet
