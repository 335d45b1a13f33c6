/*
 * Feeds the break tracker with the settings, the idle time and the pet's state, and when a
 * proposal falls due plays the stretch and spawns the question as a task of its own. A yes goes
 * back to the tracker and restarts its count; any other outcome leaves the tracker as the tick set
 * it.
 */
#include "desktop/pause/active_break.h"

#include "desktop/loggers.h"

namespace norvik::desktop {
namespace {

constexpr BiText kYes{"Faccio la pausa", "Take a break"};
constexpr BiText kLater{"Più tardi", "Later"};
constexpr BiText kReply{"Bene. Ti aspetto qui.", "Good. I'll wait for you here."};

}  // namespace

void break_tick(DesktopApp& app) {
    const PauseConfig settings = app.settings().pause;
    BreakTickInput in;
    in.enabled = settings.enabled;
    in.minutes = settings.minutes;
    if (in.enabled) in.idle_ms = app.user_idle_ms();
    // Asked before the tracker is locked: the pet takes locks of its own.
    if (in.enabled && in.idle_ms) in.interruptible = app.pet.interruptible();
    const auto due = app.breaks.with(app.clock, [&](BreakTracker& t, std::uint64_t now) {
        return break_tick_step(t, now, in);
    });
    if (!due) return;
    pause_log()->info("pausa attiva: proposta dopo {} minuti", *due);
    app.pet.play_for(pet::PetAnim::stretch, 2200);
    app.pet.refresh();
    const std::uint32_t minutes = *due;
    // The minutes are copied into the coroutine's own parameters, so the task does not depend on
    // this tick's locals.
    app.spawn([minutes](std::shared_ptr<DesktopApp> self) { return propose_break(self, minutes); });
}

asio::awaitable<void> propose_break(std::shared_ptr<DesktopApp> app, std::uint32_t minutes) {
    std::vector<AskAction> buttons{{"yes", std::string(kYes.pick())}, {"later", std::string(kLater.pick())}};
    const AskOutcome outcome = co_await app->questions.ask(break_question_text(minutes), std::move(buttons));
    if (!outcome) {
        pause_log()->warn("pausa attiva: domanda non mostrata: {}", outcome.error());
        co_return;
    }
    // An empty answer compares unequal to "yes" and is treated like "later".
    if (*outcome == std::optional<std::string>("yes")) {
        app->breaks.with(app->clock, [](BreakTracker& t, std::uint64_t) { reset_after_break(t); });
        app->pet.say(std::string(kReply.pick()), pet::BubbleMood::info, 4000);
        co_return;
    }
    // Nothing is set here: break_tick_step already put the next proposal 900 s after this one fell
    // due, so the wait runs from the proposal, not from the answer.
    pause_log()->info("pausa attiva: rimandata di 15 minuti");
}

}  // namespace norvik::desktop
