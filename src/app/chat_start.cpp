/*
 * Builds the chat's state from the application state and hands its neighbours over as closures, so
 * the chat reaches the settings, the model and the pet through callables. register_chat adds the
 * commands; start_chat needs the application state and the shell to exist already, and the pet
 * runtime too if the pet is to be joined. The pet closures translate between the chat's animation
 * and mood values and the pet's own.
 */
#include "app/chat_start.h"

#include <algorithm>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "chat/chat_commands.h"
#include "chat/window/shell_chat_windows.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"
#include "platform/shell.h"

namespace norvik::app {
namespace {

using chat::ChatPet;

// The chat's other stands for a pet animation the chat has no name for, so it cannot be turned
// back and falls to idle.
pet::PetAnim pet_anim_of(ChatPet::Anim a) {
    switch (a) {
    case ChatPet::Anim::talk: return pet::PetAnim::talk;
    case ChatPet::Anim::listen: return pet::PetAnim::listen;
    case ChatPet::Anim::read: return pet::PetAnim::read;
    case ChatPet::Anim::idle:
    case ChatPet::Anim::other: break;
    }
    return pet::PetAnim::idle;
}

// Centred on the pet, its bottom 126 pixels (scaled) above the pet window's
// bottom so a taller bar grows upward, kept inside the pet's work area.
void place_beside(pet::PetApp& pa) {
    if (!pa.windows.exists(pet::label::chat)) return;
    const auto pet_rect = pet::pet_outer_rect(pa);
    const auto chat = pa.windows.geometry(pet::label::chat);
    if (!pet_rect || !chat) return;
    const double scale = pa.windows.dpi(pet::label::wisp).value_or(1.0);
    // With a pet at 1000,600 sized 200x300, a chat of 400x100 and scale 1.5, x is 1000+100-200=900
    // and y is 600+300-189-100=611. A chat 160 high gets y=551, and its bottom stays at 711.
    std::int32_t x = pet_rect->x + pet_rect->width / 2 - chat->width / 2;
    std::int32_t y = pet_rect->y + pet_rect->height - static_cast<std::int32_t>(126 * scale) - chat->height;
    const std::int32_t cx = pet_rect->x + pet_rect->width / 2;
    const std::int32_t cy = pet_rect->y + pet_rect->height / 2;
    for (const auto& m : pa.desktop.monitors()) {
        const auto& w = m.work;
        // The pet's centre picks the monitor, with right and bottom edges exclusive so that
        // adjoining monitors never both match. If no monitor holds the centre, the position is
        // used unclamped.
        if (cx < m.monitor.x || cx >= m.monitor.x + m.monitor.width || cy < m.monitor.y ||
            cy >= m.monitor.y + m.monitor.height) {
            continue;
        }
        // std::clamp needs its upper bound not below the lower one. A chat 2000 wide in a work
        // area 1920 wide from 0 would give -80; the max turns that into 0 and the left edge stays
        // visible.
        x = std::clamp(x, w.x, std::max(w.x, w.x + w.width - chat->width));
        y = std::clamp(y, w.y, std::max(w.y, w.y + w.height - chat->height));
        break;
    }
    pet::move_pet_window(pa, pet::label::chat, x, y);
}

}  // namespace

void register_chat(App& app) { chat::register_chat_commands(app.commands()); }

void start_chat(App& a) {
    const auto state = a.states().find<AppState>();
    if (!state || !a.shell()) return;
    auto windows = std::make_shared<chat::ShellChatWindows>(*a.shell());
    // The chat takes the windows by reference, so they are handed to the managed states as well as
    // used here.
    a.states().manage(windows);
    auto chat_app = std::make_shared<chat::ChatApp>(a.runtime(), state->llm, *windows);
    chat_app->store = state->store;
    chat_app->settings = [state] { return state->settings.current(); };
    chat_app->machine = state->machine;
    chat_app->total_ram = state->memory.total_ram;
    chat_app->pdf_folder = state->paths.resource_dir;
    chat_app->portable_root = state->paths.portable_base;
    // The list lives as long as the application.
    chat_app->accepted = std::shared_ptr<AcceptedPaths>(std::shared_ptr<AcceptedPaths>{}, &a.accepted_paths());
    chat_app->model_ready = [state] {
        // Settings are read at each call, so a changed model or memory choice counts without a
        // restart.
        const Config c = state->settings.current();
        return model_ready(c.model, state->paths.models_dir, state->memory.total_ram, c.hardware.allow_low_ram);
    };
    chat_app->ensure_model_download = [state] { ensure_model_download(state->model); };
    chat_app->shell_open = [](const std::string& target) { return platform::shell_open(target); };

    // The pet's voice and animations, through the pet of this run when it runs.
    if (const auto runtime = a.states().find<pet::PetRuntime>()) {
        ChatPet& pet = chat_app->pet;
        pet.say = [runtime](const std::string& text, ChatPet::Mood mood, std::optional<std::uint32_t> ttl) {
            runtime->app().voice.notify(text, mood == ChatPet::Mood::error ? pet::BubbleMood::error : pet::BubbleMood::info,
                                        ttl);
        };
        pet.set_anim = [runtime](ChatPet::Anim anim) {
            pet::set_pet_anim(runtime->app(), pet_anim_of(anim), pet::FacingOrder::keep, std::nullopt);
        };
        pet.current_anim = [runtime] {
            switch (pet::current_pet_anim(runtime->app().state)) {
            case pet::PetAnim::talk: return ChatPet::Anim::talk;
            case pet::PetAnim::listen: return ChatPet::Anim::listen;
            case pet::PetAnim::idle: return ChatPet::Anim::idle;
            case pet::PetAnim::read: return ChatPet::Anim::read;
            default: return ChatPet::Anim::other;
            }
        };
        pet.place_chat_beside_pet = [runtime] { place_beside(runtime->app()); };
    }
    // Comes after the assignments above, so they are already in place when the defaults are filled
    // in.
    chat::fill_default_seams(*chat_app);
    a.states().manage(chat_app);
}

}  // namespace norvik::app
