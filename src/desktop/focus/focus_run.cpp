/*
 * Drives the focus session: an entry point changes the session under its lock, then performs the
 * resulting step on the pet with the lock released and refreshes the tray item. When the tick ends
 * a phase, a separate task asks the user what comes next, and the answer is applied as another
 * change, so phases chain until a stop. The generation travels from the change through the
 * question to the answer, which is dropped if the session has changed meanwhile.
 */
#include "desktop/focus/focus_run.h"

#include "core/text_util.h"
#include "desktop/loggers.h"
#include "desktop/menu/tray_menu.h"

namespace norvik::desktop {
namespace {

constexpr BiText kWorkSay{"Concentrazione: {}. Io leggo qui accanto.", "Focus: {}. I'll be reading right here."};
constexpr BiText kBreakSay{"Pausa di {}.", "{} break."};
constexpr BiText kBreakButton{"Pausa", "Break"};
constexpr BiText kAgainButton{"Ancora {}", "{} more"};
constexpr BiText kStopButton{"Basta", "Stop"};
constexpr BiText kResumeButton{"Riparti", "Resume"};

// The pet stops reading when a phase is over, unless a document holds it.
void stop_reading_pose(DesktopApp& app) {
    const auto now = app.pet.anim_and_reading();
    if (now.anim == pet::PetAnim::read && now.reading == 0) app.pet.set_anim(pet::PetAnim::idle);
}

// These ids are mapped back by focus_choice_of and matched by cancel_focus_question, so a renamed
// id must change there too. The call takes the session's non-recursive mutex and must not be made
// inside a with() callback.
std::vector<AskAction> after_work_buttons(DesktopApp& app) {
    const std::uint32_t work = app.focus->with([](const FocusSession& s) { return minutes_of(s.work_secs); });
    return {{"break", std::string(kBreakButton.pick())},
            {"again", fill(kAgainButton.pick(), {std::to_string(work)})},
            {"stop", std::string(kStopButton.pick())}};
}

std::vector<AskAction> after_break_buttons() {
    return {{"resume", std::string(kResumeButton.pick())}, {"stop", std::string(kStopButton.pick())}};
}

}  // namespace

void run_focus_phase(DesktopApp& app, const std::vector<FocusPhase>& steps, std::uint64_t generation) {
    for (const FocusPhase& step : steps) {
        focus_run_log()->info("concentrazione: {}", debug_form(step));
        switch (step.kind) {
            case FocusPhase::Kind::Work:
                // A reading value of 1 leaves the current pose alone; the bubble is shown either
                // way.
                if (app.pet.anim_and_reading().reading != 1) app.pet.set_anim(pet::PetAnim::read);
                app.pet.refresh();
                app.pet.notify(fill(kWorkSay.pick(), {format_minutes(step.minutes)}), pet::BubbleMood::info, 8000);
                break;
            case FocusPhase::Kind::Break:
                if (app.pet.anim_and_reading().reading != 1) app.pet.play_for(pet::PetAnim::stretch, 2200);
                app.pet.refresh();
                app.pet.notify(fill(kBreakSay.pick(), {format_minutes(step.minutes)}), pet::BubbleMood::info, 5000);
                break;
            case FocusPhase::Kind::AskBreak:
                stop_reading_pose(app);
                app.pet.refresh();
                // The question waits for the user, so it runs as its own task and does not hold up
                // the caller. Text, buttons and generation are captured by value because the steps
                // vector may be a temporary that is gone by then.
                app.spawn([text = step.text, actions = after_work_buttons(app), generation](
                              std::shared_ptr<DesktopApp> self) {
                    return ask_focus_question(self, text, actions, generation);
                });
                break;
            case FocusPhase::Kind::AskResume:
                app.spawn([text = step.text, actions = after_break_buttons(), generation](
                              std::shared_ptr<DesktopApp> self) {
                    return ask_focus_question(self, text, actions, generation);
                });
                break;
            case FocusPhase::Kind::Stopped:
                stop_reading_pose(app);
                app.pet.refresh();
                app.pet.notify(step.text, pet::BubbleMood::info, 5000);
                break;
        }
    }
}

asio::awaitable<void> focus_tick(DesktopApp& app) {
    const std::uint64_t now = app.focus->now(app.clock);
    const TickResult r = app.focus->with([now](FocusSession& s) { return tick_session(s, now); });
    // The session already stands in its asking state here, so the next tick finds no running phase
    // and each phase end is asked about once.
    if (r.ended) run_focus_phase(app, {*r.ended->step}, r.ended->generation);
    // An ended phase still counts as active, and a running one needs the refresh for its falling
    // minutes; an idle session skips it.
    if (r.ended || r.active) co_await refresh_focus_item(app);
    // This is false on the tick that ends a work phase, so the pose just reset is not set to
    // reading again below.
    if (!r.work_running) co_return;
    const auto pose = app.pet.anim_and_reading();
    if (pose.anim != pet::PetAnim::idle || pose.reading != 0) co_return;
    // The window host belongs to the event loop's thread, hence the hop. Without a display it is
    // null, which counts as no open chat.
    const bool chat_open = co_await app.ui.call([&app] { return app.windows && app.windows->exists("chat"); });
    if (!chat_open) app.pet.set_anim(pet::PetAnim::read);
}

asio::awaitable<void> start_focus(std::shared_ptr<DesktopApp> app, std::optional<std::uint32_t> minutes) {
    const FocusConfig settings = app->settings().focus;
    const std::uint64_t now = app->focus->now(app->clock);
    const Change change = app->focus->with([&](FocusSession& s) {
        // Only the work length can be overridden by the caller; the break length comes from the
        // settings. start_session handles zero and overlong values.
        return start_session(s, now, minutes.value_or(settings.minutes), settings.break_minutes);
    });
    // Withdrawing must follow the change. The old question's task may then resume with no answer,
    // which reads as Stop, and only the raised generation keeps that from ending the new session.
    cancel_focus_question(*app);
    run_focus_phase(*app, {*change.step}, change.generation);
    co_await refresh_focus_item(*app);
}

asio::awaitable<bool> stop_focus(std::shared_ptr<DesktopApp> app) {
    const auto change = app->focus->with([](FocusSession& s) { return stop_session(s); });
    const std::uint64_t generation = app->focus->with([](const FocusSession& s) { return s.generation; });
    cancel_focus_question(*app);
    std::vector<FocusPhase> steps;
    if (change) steps.push_back(*change->step);
    // With nothing to stop, the steps are empty and the pet says nothing, yet the question is
    // still withdrawn and the label refreshed.
    run_focus_phase(*app, steps, change ? change->generation : generation);
    co_await refresh_focus_item(*app);
    co_return change.has_value();
}

// "again" marks the question after work and "resume" the one after a break, so the pair covers
// both.
void cancel_focus_question(DesktopApp& app) { app.questions.withdraw_if_has_action({"again", "resume"}); }

asio::awaitable<void> focus_menu_task(std::shared_ptr<DesktopApp> app) {
    const bool active = app->focus->with([](const FocusSession& s) { return s.active(); });
    if (active) co_await stop_focus(app);
    else co_await start_focus(app, std::nullopt);
}

asio::awaitable<void> ask_focus_question(std::shared_ptr<DesktopApp> app, std::string text,
                                         std::vector<AskAction> actions, std::uint64_t generation) {
    // The weak pointer lets the predicate outlive the session cell without keeping it alive; once
    // the cell is gone, the question counts as outdated.
    std::weak_ptr<FocusSessionCell> weak = app->focus;
    auto still_current = [weak, generation] {
        const auto cell = weak.lock();
        return cell && cell->with([](const FocusSession& s) { return s.generation; }) == generation;
    };
    const AskOutcome outcome = co_await app->questions.ask_if_current(text, std::move(actions), still_current);
    // Stop is the starting value so that a question that could not be shown ends the session
    // instead of leaving it waiting for an answer.
    FocusChoice choice = FocusChoice::Stop;
    if (!outcome) focus_run_log()->warn("domanda della concentrazione non mostrata: {}", outcome.error());
    else choice = focus_choice_of(*outcome);

    // The clock is read after the answer, so the user's thinking time is not taken from the next
    // phase: a 300-second break accepted at second 1620 ends at 1920.
    const std::uint64_t now = app->focus->now(app->clock);
    const auto change = app->focus->with([&](FocusSession& s) { return apply_choice(s, now, generation, choice); });
    if (!change) {
        focus_run_log()->debug("concentrazione: risposta {} non più attuale", choice_name(choice));
        co_return;
    }
    run_focus_phase(*app, {*change->step}, change->generation);
    co_await refresh_focus_item(*app);
}

}  // namespace norvik::desktop
