/*
 * Joins the companions to the pet, the model runtime and the shell by filling one shared
 * environment with closures and pointers. manage_companion_states must run before
 * start_companions, which looks up the question state registered there. A question from the model
 * runtime passes through ask_in_window to the question window, and its outcome returns as the
 * model's answer. stop_companions stops the folder watch through the same environment.
 */
#include "app/companions/companion_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/companions/ask_window.h"
#include "app/tidy/tidy_neighbours.h"
#include "companions/ask/ask_state.h"
#include "companions/ask/shell_ask_windows.h"
#include "companions/notices/notices.h"
#include "companions/companion_command_table.h"
#include "core/log.h"
#include "pet/operations.h"
#include "pet/places/geometry.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"

namespace norvik::app {
namespace {

using companions::CompanionEnv;

// The pet's operations as the companions use them.
companions::PetSeam pet_seam(pet::PetRuntime& runtime) {
    companions::PetSeam seam;
    // The closures keep this plain pointer, so the pet runtime must outlive each use of the seam.
    pet::PetApp* pet = &runtime.app();
    // Speaking and notifying are separate pet operations with the same parameters; swapping them
    // would still compile.
    seam.say = [pet](const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        pet::pet_say(*pet, text, mood, ttl);
    };
    seam.notify = [pet](const std::string& text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        pet::pet_notify(*pet, text, mood, ttl);
    };
    seam.sound = [pet](pet::PetSound s) { pet::pet_sound(*pet, s); };
    seam.play_for = [pet](pet::PetAnim anim, std::uint64_t ms) { pet::pet_play_for(*pet, anim, ms); };
    seam.free_for_notice = [pet] { return pet::pet_free_for_notice(*pet); };
    // The whole pet, as the engine moves the question beside it, though
    // part of it hides beyond a screen edge.
    seam.window_rect = [pet]() -> std::optional<companions::PetWindowRect> {
        const auto p = pet::pet_window_rect(*pet);
        if (!p) return std::nullopt;
        return companions::PetWindowRect{p->rect(), p->dpi};
    };
    seam.refresh = [pet] { pet::send_to_engine(*pet, pet::EngineMsg::refresh()); };
    return seam;
}

// The model runtime's questions (falling back to the smaller model) go to
// the question window.
asio::awaitable<LlmServices::Answer> ask_for_model(ManagedStates& states, LlmServices::Question question) {
    // The button type is deduced from the question's actions, which need only an id and a label.
    // The question is taken by value, so its text and actions can be moved out.
    auto asking = ask_in_window(states, std::move(question.text), std::move(question.actions));
    co_return co_await std::move(asking);
}

}  // namespace

void manage_companion_states(App& app) {
    app.states().manage(std::make_shared<companions::AskState>(app.runtime().executor()));
    app.states().manage(std::make_shared<companions::Notices>());
    companions::register_companion_commands(app.commands());
}

void start_companions(App& app) {
    const auto state = app.states().find<AppState>();
    // A second call finds the environment and leaves it as it is, so closures already handed out
    // stay in use.
    if (!state || companions::companion_env(app.states())) return;
    auto env = std::make_shared<CompanionEnv>(app.runtime(), app.states());
    env->store = state->store;
    // A pointer and not a copy: later changes of the settings are seen, but the application state
    // has to outlive the environment's use of it.
    env->settings = &state->settings;
    env->portable_root = state->paths.portable_base;
    // When no pet runs, the pet seam and the idle time source stay at their defaults.
    if (const auto pet_runtime = app.states().find<pet::PetRuntime>()) {
        env->pet = pet_seam(*pet_runtime);
        pet::PetApp* pet = &pet_runtime->app();
        env->user_idle_secs = [pet] { return platform::idle_secs_or_zero(pet->desktop); };
    }
    env->tidy = companions_tidy_seam(app.states());
    // Managed only after the pet and tidy seams are filled, so whoever looks the environment up
    // finds them in place.
    app.states().manage(env);
    // Set before the start-up task can start the model server.
    ManagedStates* states = &app.states();
    state->model.services.ask_question = [states](LlmServices::Question q) {
        return ask_for_model(*states, std::move(q));
    };
    // Both the question state and a shell are needed; with either missing, no windows are set.
    if (const auto ask = app.states().find<companions::AskState>(); ask && app.shell()) {
        ask->set_windows(companions::shell_ask_windows(*app.shell()));
    }
}

void stop_companions(App& app) {
    if (const auto env = companions::companion_env(app.states())) companions::stop_folder_watch(*env);
}

}  // namespace norvik::app
