/*
 * Holds a skin to a deadline for its first drawing and has it replaced when it misses. served sets
 * the deadline and keeps a timer running, drawn meets it, and tick checks it every 500 ms until
 * nothing is awaited. The deadline, the timer and the set-aside flag need no lock because they are
 * touched on the main loop only, where on_main brings the two public calls.
 */
#include "app/pet/first_drawing_watch.h"

#include <asio/post.hpp>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "core/log.h"
#include "pet/skin/skin_install.h"
#include "pet/window_port.h"

namespace norvik::app {
namespace {

namespace fs = std::filesystem;
using Clock = pet::FirstDrawingDeadline::Clock;
using namespace std::chrono_literals;

constexpr auto kTickEvery = 500ms;

auto skin_log() { return log::get("norvik_lib::pet_state"); }

// Equal paths match even if the folder does not exist; otherwise the file system decides, so a
// symbolic link matches its target. An error there counts as different instead of throwing.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

void FirstDrawingWatch::served(fs::path folder) {
    shell::on_main([self = shared_from_this(), folder = std::move(folder)]() mutable {
        self->deadline_.served(std::move(folder), Clock::now());
        if (!self->timer_ || !self->timer_->running()) {
            // A raw pointer, since this object owns the timer: a shared one in the callback would
            // keep both alive for good.
            self->timer_ =
                std::make_unique<shell::MainLoopTimer>(kTickEvery, [raw = self.get()] { return raw->tick(); });
        }
    });
}

void FirstDrawingWatch::drawn() {
    shell::on_main([self = shared_from_this()] {
        // The timer stops at its next tick, with nothing awaited.
        if (const auto took = self->deadline_.drawn(Clock::now())) {
            skin_log()->info("zirla: primo disegno della skin dopo {} ms",
                             std::chrono::duration_cast<std::chrono::milliseconds>(*took).count());
        }
    });
}

bool FirstDrawingWatch::tick() {
    shell::Shell* sh = app_.shell();
    const bool shown = sh && sh->is_shown(pet::label::wisp);
    if (auto late = deadline_.tick(Clock::now(), shown)) give_up(*late);
    // False ends the timer; the next served then makes a new one.
    return deadline_.waiting();
}

void FirstDrawingWatch::give_up(const fs::path& folder) {
    const auto limit = std::chrono::seconds(pet::kFirstDrawingLimit).count();
    const auto state = app_.states().find<AppState>();
    if (!state) return;
    const fs::path shipped = state->paths.shared_dir / "skin";
    const fs::path installed = state->paths.data_dir / "skin";
    if (set_aside_ || same_folder(folder, shipped)) {
        skin_log()->error("zirla: la skin di serie in {} non si è disegnata entro {} s", folder.string(), limit);
        return;
    }
    // Set before the move is posted, so a later miss is only logged and the files are not moved
    // twice.
    set_aside_ = true;
    skin_log()->error("zirla: la skin in {} non si è disegnata entro {} s: la metto da parte e uso quella di serie",
                      folder.string(), limit);
    // The files are moved off the main loop; the page starts afresh after.
    asio::post(app_.runtime().blocking_pool(), [self = shared_from_this(), shipped, installed] {
        pet::replace_with_shipped_skin(shipped, installed);
        shell::on_main([self] {
            if (shell::Shell* sh = self->app_.shell()) sh->restart_page(pet::label::wisp);
        });
    });
}

}  // namespace norvik::app
