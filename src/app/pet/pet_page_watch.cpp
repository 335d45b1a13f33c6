#include "app/pet/pet_page_watch.h"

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

// Answered by the page once it has drawn its next frame; at once by a
// hidden document, which draws none.
constexpr std::string_view kAnswerBody =
    "if (document.visibilityState !== 'hidden') await new Promise((drawn) => requestAnimationFrame(() => drawn()));"
    "return true;";

auto skin_log() { return log::get("norvik_lib::pet_state"); }

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

void PetPageWatch::served(fs::path folder) {
    shell::on_main([self = shared_from_this(), folder = std::move(folder)]() mutable {
        self->serving_ = folder;
        self->answers_.stop();
        self->deadline_.served(std::move(folder), Clock::now());
        if (!self->timer_ || !self->timer_->running()) {
            self->timer_ =
                std::make_unique<shell::MainLoopTimer>(kTickEvery, [raw = self.get()] { return raw->tick(); });
        }
    });
}

void PetPageWatch::drawn() {
    shell::on_main([self = shared_from_this()] {
        const auto now = Clock::now();
        if (const auto took = self->deadline_.drawn(now)) {
            skin_log()->info("zirla: primo disegno della skin dopo {} ms",
                             std::chrono::duration_cast<std::chrono::milliseconds>(*took).count());
            if (self->serving_) self->answers_.drawn(*self->serving_, now);
        }
    });
}

bool PetPageWatch::tick() {
    shell::Shell* sh = app_.shell();
    const bool shown = sh && sh->is_shown(pet::label::wisp);
    const auto now = Clock::now();
    if (auto late = deadline_.tick(now, shown)) first_drawing_late(*late);
    auto step = answers_.tick(now, shown);
    if (step.ask) ask(*step.ask);
    if (step.stuck) stuck(*step.stuck);
    // Nothing to watch until the page is handed a skin again.
    return deadline_.waiting() || answers_.watching();
}

void PetPageWatch::ask(std::uint64_t number) {
    shell::Shell* sh = app_.shell();
    if (!sh) return;
    // Whatever comes back answers: an error says the page's process ended,
    // and the page that follows asks for its skin anew.
    sh->call_page_function(pet::label::wisp, kAnswerBody, {}, [self = shared_from_this(), number](shell::ScriptResult) {
        self->answers_.answered(number, Clock::now());
    });
}

bool PetPageWatch::shipped(const fs::path& folder) const {
    const auto state = app_.states().find<AppState>();
    return set_aside_ || !state || same_folder(folder, state->paths.shared_dir / "skin");
}

void PetPageWatch::first_drawing_late(const fs::path& folder) {
    const auto limit = std::chrono::seconds(pet::kFirstDrawingLimit).count();
    if (shipped(folder)) {
        skin_log()->error("zirla: la skin di serie in {} non si è disegnata entro {} s", folder.string(), limit);
        return;
    }
    skin_log()->error("zirla: la skin in {} non si è disegnata entro {} s: la metto da parte e uso quella di serie",
                      folder.string(), limit);
    set_aside_and_restart();
}

void PetPageWatch::stuck(const fs::path& folder) {
    const auto limit = std::chrono::seconds(pet::kPageAnswerLimit).count();
    if (shipped(folder)) {
        skin_log()->error("zirla: la pagina con la skin di serie in {} non risponde da {} s: la riavvio",
                          folder.string(), limit);
        if (shell::Shell* sh = app_.shell()) sh->restart_page(pet::label::wisp);
        return;
    }
    skin_log()->error("zirla: la pagina con la skin in {} non risponde da {} s: metto da parte la skin, uso quella "
                      "di serie e riavvio la pagina",
                      folder.string(), limit);
    set_aside_and_restart();
}

void PetPageWatch::set_aside_and_restart() {
    const auto state = app_.states().find<AppState>();
    if (!state) return;
    set_aside_ = true;
    const fs::path shipped = state->paths.shared_dir / "skin";
    const fs::path installed = state->paths.data_dir / "skin";
    // The files are moved off the main loop; the page starts afresh after.
    asio::post(app_.runtime().blocking_pool(), [self = shared_from_this(), shipped, installed] {
        pet::replace_with_shipped_skin(shipped, installed);
        shell::on_main([self] {
            if (shell::Shell* sh = self->app_.shell()) sh->restart_page(pet::label::wisp);
        });
    });
}

}  // namespace norvik::app
