#include "pet/window/pet_runtime.h"

#include <gtk/gtk.h>

#include "core/log.h"
#include "pet/window/shell_windows.h"
#include "pet/window_ops.h"

namespace norvik::pet {

namespace {

// The toolkit reports a double press as it happens; the page says whether
// the clicks were a double click only after waiting 400 ms for more of them
// (four quick ones tease the pet), and its word then crosses to the native
// side. The user types to the bar as soon as the second click is done: the
// keys are held from the double press, and given back if the page's
// double click has not come by this bound: long enough for a page on a busy
// machine, short enough for three clicks, which the page answers with
// nothing, not to hold the keyboard for long.
constexpr std::chrono::milliseconds kPageJudgesClicksWithin{3000};

void expect_chat_typing_maybe(PetApp& app) {
    if (app.neighbours.may_expect_chat_typing) app.neighbours.may_expect_chat_typing(kPageJudgesClicksWithin);
}

}  // namespace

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
    if (shell) {
        shell_ = shell;
        shell->on_double_press([app = app_.get()](const std::string& window) {
            if (window == label::wisp) expect_chat_typing_maybe(*app);
        });
    }
}

PetRuntime::~PetRuntime() {
    stop();
    if (shell_) shell_->on_double_press(nullptr);
}

void PetRuntime::start(std::unique_ptr<RandomSource> random) {
    if (!shell_windows_ || engine_) return;
    // Without a compositing manager the transparent windows show a black
    // background: the pet still works, so this is only said once.
    if (GdkScreen* screen = gdk_screen_get_default(); screen && !gdk_screen_is_composited(screen)) {
        log::get("norvik_lib::pet_state")
            ->warn("nessun compositore delle finestre: la zirla e il fumetto non sono trasparenti");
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
    if (shell_windows_) shell_windows_->close_all();
    engine_.reset();
}

}  // namespace norvik::pet
