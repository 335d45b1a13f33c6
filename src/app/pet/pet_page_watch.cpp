#include "app/pet/pet_page_watch.h"

#include <asio/post.hpp>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "core/log.h"
#include "pet/operations.h"
#include "pet/skin/skin_install.h"
#include "pet/window_port.h"
#include "platform/process_cpu.h"

namespace norvik::app {
namespace {

namespace fs = std::filesystem;
using Clock = pet::FirstDrawingDeadline::Clock;
using namespace std::chrono_literals;

// A second is fine enough for a question every few seconds and a limit of
// ten; each tick wakes a resting program.
constexpr auto kTickEvery = 1s;

// Answered by the page once it has drawn its next frame while something on
// it moves; at once by a page with nothing to draw: a hidden document, or a
// pet holding its pose between idle moves (a skin's drawings cannot move on
// their own). A frame asked of a still page draws nothing new, but starts
// the engine's display clock, which runs on for about half a second after
// it, waking the program and the page at every refresh meanwhile. Its
// answer still tells that the page's loop runs.
constexpr std::string_view kAnswerBody =
    "const moving = document.getAnimations().some((a) => a.playState === 'running');"
    "if (moving && document.visibilityState !== 'hidden') await new Promise((drawn) => requestAnimationFrame(() => drawn()));"
    "return true;";

// The engine's page processes, as the system names them (15 bytes).
constexpr std::string_view kPageProcessName = "WebKitWebProces";
// Long enough to read a path.
constexpr std::uint64_t kSkinNoticeMs = 15'000;

auto skin_log() { return log::get("norvik_lib::pet_state"); }

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

PetPageWatch::PetPageWatch(App& app)
    : app_(app), pace_([] { return platform::descendant_cpu_times(kPageProcessName); }) {}

void PetPageWatch::served(fs::path folder, std::vector<pet::RefusedSkin> passed_over) {
    shell::on_main([self = shared_from_this(), folder = std::move(folder),
                    passed_over = std::move(passed_over)]() mutable {
        for (const auto& refused : passed_over) {
            if (!self->shipped(refused.folder)) {
                self->pending_.push_back(pet::refused_skin_notice(refused.folder, refused.reason));
            }
        }
        self->serving_ = folder;
        self->answers_.stop();
        self->pace_.reset();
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
        self->tell_pending();
    });
}

void PetPageWatch::tell_pending() {
    auto notices = std::move(pending_);
    pending_.clear();
    const auto pet = app_.states().find<pet::PetApp>();
    for (auto& notice : notices) {
        // Once a run: a page loaded again finds the same refusal again.
        if (!pet || !told_.insert(notice).second) continue;
        std::string text(notice.pick());
        skin_log()->info("zirla: lo dico nel fumetto: {}", text);
        pet::pet_notify(*pet, std::move(text), pet::BubbleMood::error, kSkinNoticeMs);
    }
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
        const auto now = Clock::now();
        const auto took = self->answers_.answered(number, now);
        if (!took) return;
        if (const auto run = self->pace_.answered(*took, now)) self->paced(*run);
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
    set_aside_and_restart(pet::SkinSetAside::late, pet::kFirstDrawingLimit);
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
    set_aside_and_restart(pet::SkinSetAside::stuck, pet::kPageAnswerLimit);
}

void PetPageWatch::paced(const pet::PagePace::SlowRun& run) {
    const auto frame_ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.frame).count();
    const int busy_percent = static_cast<int>(run.busy_share * 100 + 0.5);
    if (!run.busy()) {
        // Slow without being busy: the machine's load, not the skin.
        skin_log()->warn("zirla: la pagina risponde in {} ms ma nessun suo processo è occupato ({}% di un core): "
                         "la macchina è carica, la skin resta",
                         frame_ms, busy_percent);
        return;
    }
    if (!serving_ || shipped(*serving_)) {
        skin_log()->error("zirla: la pagina con la skin di serie disegna un fotogramma ogni {} ms ({}% di un core)",
                          frame_ms, busy_percent);
        return;
    }
    skin_log()->error("zirla: la pagina con la skin in {} disegna un fotogramma ogni {} ms e tiene un processo al {}% "
                      "di un core: metto da parte la skin, uso quella di serie e riavvio la pagina",
                      serving_->string(), frame_ms, busy_percent);
    answers_.stop();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(run.frame);
    set_aside_and_restart(pet::SkinSetAside::busy, seconds);
}

void PetPageWatch::set_aside_and_restart(pet::SkinSetAside why, std::chrono::seconds seconds) {
    const auto state = app_.states().find<AppState>();
    if (!state) return;
    set_aside_ = true;
    const fs::path shipped = state->paths.shared_dir / "skin";
    const fs::path installed = state->paths.data_dir / "skin";
    // The files are moved off the main loop; the page starts afresh after.
    asio::post(app_.runtime().blocking_pool(), [self = shared_from_this(), shipped, installed, why, seconds] {
        const auto aside = pet::replace_with_shipped_skin(shipped, installed);
        shell::on_main([self, notice = pet::set_aside_skin_notice(why, seconds, installed, aside)] {
            self->pending_.push_back(notice);
            if (shell::Shell* sh = self->app_.shell()) sh->restart_page(pet::label::wisp);
        });
    });
}

}  // namespace norvik::app
