/*
 * Joins the companions to the application and runs their periodic work. manage_companion_states
 * must come first, because start_companions looks up the question state it registers.
 * start_companions then builds one shared environment, gives it the pet's closures, routes the
 * model's questions to the question window and spawns the tick loop. The loop holds the
 * environment, passes on arrivals from the watched folder and runs the reminder check off the loop
 * through run_blocking.
 */
#include "app/companion_start.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/tidy_neighbours.h"
#include "companions/ask/ask_state.h"
#include "companions/ask/shell_ask_windows.h"
#include "companions/notices/notices.h"
#include "companions/notices/reminder_check.h"
#include "companions/companion_command_table.h"
#include "core/log.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"

namespace norvik::app {
namespace {

using namespace std::chrono_literals;
using companions::CompanionEnv;

// The pet's side until its own operations are joined here: the interim
// voice, the animation orders and the windows of the pet runtime.
companions::PetSeam interim_pet(App& app, pet::PetRuntime& runtime) {
    companions::PetSeam seam;
    // The closures below keep plain pointers into the pet runtime and the application, so neither
    // may go away while the seam can still be called.
    pet::PetApp* pet = &runtime.app();
    shell::Shell* sh = app.shell();
    Runtime* rt = &app.runtime();
    seam.say = [pet](const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        pet->voice.notify(text, mood, ttl);
    };
    seam.notify = seam.say;
    seam.sound = [pet](pet::PetSound s) { pet->voice.sound(s); };
    seam.play_for = [pet, rt](pet::PetAnim anim, std::uint64_t ms) {
        // The token identifies this animation order. When the time is up, idle is set only if that
        // token is still the current one and the pet is not reading; otherwise the timer would cut
        // off an animation that has since taken over.
        const auto token = pet::set_pet_anim(*pet, anim, pet::FacingOrder::keep, std::nullopt);
        rt->spawn([pet, token, ms]() -> asio::awaitable<void> {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
            co_await t.async_wait(asio::use_awaitable);
            if (pet::anim_token_is(pet->state, token) && !pet::pet_reading(pet->state)) {
                pet::set_pet_anim(*pet, pet::PetAnim::idle, pet::FacingOrder::keep, std::nullopt);
            }
        });
    };
    seam.free_for_notice = [pet, sh] {
        // One copy of the state serves all the checks on it, so they describe the same moment.
        const auto s = pet->state.copy();
        if (!s.visible || s.dnd || s.hidden_for_fullscreen || s.reading || s.anim == pet::PetAnim::sleep) return false;
        if (pet->focus_work_running()) return false;
        return !sh->is_open("chat") && !sh->is_open("ask") && !sh->is_open("preview");
    };
    seam.window_rect = [pet]() -> std::optional<companions::PetWindowRect> {
        const auto rect = pet->windows.geometry(pet::label::wisp);
        if (!rect) return std::nullopt;
        // A window without a known scale counts as 1.0, while one without a geometry gives no
        // rectangle at all.
        return companions::PetWindowRect{*rect, pet->windows.dpi(pet::label::wisp).value_or(1.0)};
    };
    seam.refresh = [pet] { pet::send_to_engine(*pet, pet::EngineMsg::refresh()); };
    return seam;
}

// The model runtime's questions (falling back to the smaller model) go to
// the question window.
asio::awaitable<LlmServices::Answer> ask_for_model(ManagedStates& states, LlmServices::Question question) {
    std::vector<companions::AskAction> actions;
    actions.reserve(question.actions.size());
    for (auto& a : question.actions) actions.push_back({std::move(a.id), std::move(a.label)});
    co_return co_await companions::ask_question(states, std::move(question.text), std::move(actions));
}

// The watch once, then the 5-second tick: arrivals on every tick, the
// reminders on every twelfth (the first about 55 s after the loop starts).
asio::awaitable<void> companion_ticks(std::shared_ptr<CompanionEnv> env) {
    // Jobs are named objects: GCC 12 destroys a capturing lambda temporary
    // twice inside a co_await expression.
    auto start_watch = [env] { companions::start_folder_watch(*env); };
    // Awaited before the first tick, so arrivals are not asked for until the start of the watch
    // has returned.
    co_await env->runtime.run_blocking(std::move(start_watch));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The first deadline is now, so tick 0 runs at once. Later deadlines are added to the previous
    // deadline and not to the current time, so the work of a tick does not shift the rhythm. After
    // a check lasting 12 s the overdue ticks follow one another without waiting until the loop has
    // caught up.
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t tick = 0;; ++tick) {
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
        next += 5s;
        if (auto paths = companions::take_ready_arrivals(*env)) {
            // Spawned and not awaited, so a slow notice does not hold up the following ticks.
            env->runtime.spawn(companions::watched_folder_notice_task(env, std::move(*paths)));
        }
        // Tick 11 falls at 55 s and tick 23 at 115 s, so the check comes round every 60 s.
        if (tick % 12 != 11) continue;
        auto check = [env]() -> std::string {
            // Exceptions become text inside the job, so a failed check is logged and the loop
            // carries on; an empty text means success.
            try {
                companions::check_reminders_and_brief(env);
                return {};
            } catch (const std::exception& e) {
                return e.what();
            } catch (...) {
                return "errore sconosciuto";
            }
        };
        auto failure = co_await env->runtime.run_blocking(std::move(check));
        if (!failure.empty()) log::get("norvik_lib")->error("scadenze: {}", failure);
    }
}

}  // namespace

void manage_companion_states(App& app) {
    app.states().manage(std::make_shared<companions::AskState>(app.runtime().executor()));
    app.states().manage(std::make_shared<companions::Notices>());
    companions::register_companion_commands(app.commands());
}

void start_companions(App& app) {
    const auto state = app.states().find<AppState>();
    // An environment that is already there ends the call, which keeps a second tick loop from
    // being spawned.
    if (!state || companions::companion_env(app.states())) return;
    auto env = std::make_shared<CompanionEnv>(app.runtime(), app.states());
    env->store = state->store;
    env->settings = &state->settings;
    env->portable_root = state->paths.portable_base;
    // Without a pet runtime the environment keeps its default pet seam and idle time source.
    if (const auto pet_runtime = app.states().find<pet::PetRuntime>()) {
        env->pet = interim_pet(app, *pet_runtime);
        pet::PetApp* pet = &pet_runtime->app();
        env->user_idle_secs = [pet] { return platform::idle_secs_or_zero(pet->desktop); };
    }
    env->tidy = companions_tidy_seam(app.states());
    app.states().manage(env);
    // Set before the start-up task can start the model server.
    ManagedStates* states = &app.states();
    state->model.services.ask_question = [states](LlmServices::Question q) {
        return ask_for_model(*states, std::move(q));
    };
    if (const auto ask = app.states().find<companions::AskState>(); ask && app.shell()) {
        ask->set_windows(companions::shell_ask_windows(*app.shell()));
    }
    // Spawned last, once the environment is filled and managed and the question window is set; the
    // loop's own shared pointer keeps the environment alive.
    app.runtime().spawn(companion_ticks(env));
}

void stop_companions(App& app) {
    // Does nothing when start_companions never made an environment.
    if (const auto env = companions::companion_env(app.states())) companions::stop_folder_watch(*env);
}

}  // namespace norvik::app
