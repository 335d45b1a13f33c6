#include "pet/window/pet_runtime.h"

#include <gtk/gtk.h>

#include "core/log.h"
#include "pet/window/pet_double_clicks.h"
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
    app_ = std::make_unique<PetApp>(state, *windows_, *desktop_, voice_, clock_, std::move(settings));
    voice_.attach(*app_);
    if (shell) double_clicks_ = std::make_unique<PetDoubleClicks>(*shell, *app_);
}

PetRuntime::~PetRuntime() { stop(); }

void PetRuntime::start(std::unique_ptr<RandomSource> random) {
    if (!shell_windows_ || engine_) return;
    // Without a compositing manager the see-through windows are cut to
    // what their pages draw, with no soft edges and no shadows: said once.
    if (GdkScreen* screen = gdk_screen_get_default(); screen && !gdk_screen_is_composited(screen)) {
        log::get("norvik_lib::pet_state")
            ->info("nessun compositore delle finestre: la zirla e il fumetto mostrano solo il loro disegno");
    }
    // The bubble lets the pointer through to what lies below until a long
    // answer in it can be scrolled.
    if (auto through = shell_windows_->set_click_through(label::bubble, true); !through) {
        log::get("norvik_lib::pet_state")->warn("fumetto non click-through: {}", through.error());
    }
    apply_pet_size(*app_, size_scale(app_->settings().size));
    place_pet_initially(*app_);
    set_pet_visible(*app_, true);
    engine_ = start_pet_engine(*app_, std::move(random));
}

void PetRuntime::stop() {
    double_clicks_.reset();
    if (shell_windows_) shell_windows_->close_all();
    engine_.reset();
}

}  // namespace norvik::pet
