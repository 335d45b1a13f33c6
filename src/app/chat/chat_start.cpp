/*
 * Connects the chat to the rest of the application through functions and references set here.
 * start_chat takes the application state, builds the ChatApp, fills in its settings, model, pet,
 * tidy-up and focus parts, and only then puts it among the managed states. The stored functions
 * hold the state and the pet runtime by shared_ptr, while the desktop is looked up again at each
 * call, since it may not be there yet.
 */
#include "app/chat/chat_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "chat/chat_commands.h"
#include "chat/window/shell_chat_windows.h"
#include "core/log.h"
#include "desktop/desktop_app.h"
#include "desktop/focus/focus_run.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "organizer/document_places.h"
#include "organizer/locate_document.h"
#include "organizer/preview_commands.h"
#include "pet/operations.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"
#include "platform/shell.h"

namespace norvik::app {
namespace {

using chat::ChatPet;

// Idle and other both give idle, so an animation that current_anim reported as other comes back as
// idle when it is set again.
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

// The state comes by value: the coroutine frame holds it while the opening is suspended, so
// state->tidy stays valid.
asio::awaitable<chat::VoidResult> open_tidied_document(std::shared_ptr<AppState> state, std::int64_t id) {
    co_return co_await organizer::open_archived_document(state->tidy, id);
}

asio::awaitable<chat::VoidResult> reveal_tidied_document(std::shared_ptr<AppState> state, std::int64_t id) {
    co_return co_await organizer::reveal_archived_document(state->tidy, id);
}

asio::awaitable<void> start_desktop_focus(ManagedStates* states, std::optional<std::uint32_t> minutes) {
    const auto desktop = states->find<desktop::DesktopApp>();
    // Without a desktop the request is only logged: the caller gets no error.
    if (!desktop) {
        log::get("norvik_lib::chat")->warn("chat: concentrazione non avviata, il desktop non c'è ancora");
        co_return;
    }
    co_await desktop::start_focus(desktop, minutes);
}

asio::awaitable<bool> stop_desktop_focus(ManagedStates* states) {
    const auto desktop = states->find<desktop::DesktopApp>();
    if (!desktop) co_return false;
    co_return co_await desktop::stop_focus(desktop);
}

}  // namespace

void register_chat(App& app) { chat::register_chat_commands(app.commands()); }

void start_chat(App& a) {
    const auto state = a.states().find<AppState>();
    // The chat needs the setup step's state and the builder's windows; with either missing,
    // nothing is managed here and the chat stays off.
    if (!state || !a.shell()) return;
    auto windows = std::make_shared<chat::ShellChatWindows>(*a.shell());
    // ChatApp is given a plain reference to the windows, so the managed states must hold them
    // beyond this function.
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
    // Settings are read at each call, so a change of model or of allow_low_ram counts without a
    // restart.
    chat_app->model_ready = [state] {
        const Config c = state->settings.current();
        return model_ready(c.model, state->paths.models_dir, state->memory.total_ram, c.hardware.allow_low_ram);
    };
    chat_app->start_model_download = [state] {
        return ensure_model_download_answered(state->model, DownloadAsker::chat);
    };
    chat_app->models_read_only = state->model.models_read_only;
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
            // Animations the chat has no name for become other.
            default: return ChatPet::Anim::other;
            }
        };
        pet.set_outfit = [runtime](Category outfit) { pet::set_pet_outfit(runtime->app(), outfit); };
        pet.play_for = [runtime](ChatPet::Anim anim, std::uint32_t ms) {
            pet::pet_play_for(runtime->app(), pet_anim_of(anim), ms);
        };
        pet.place_chat_beside_pet = [runtime] { pet::place_chat_beside_pet(runtime->app()); };
        pet.answer_streams = [runtime] { pet::bubble_taken_by_stream(runtime->app()); };
    }
    wire_chat_tidy(chat_app->tidy, state);
    wire_chat_focus(chat_app->focus, a.states());
    chat::fill_default_seams(*chat_app);
    a.states().manage(chat_app);
}

// Each function holds the state by shared_ptr, so AppState lives at least as long as the chat
// keeps them.
void wire_chat_tidy(chat::ChatTidy& tidy, std::shared_ptr<AppState> state) {
    tidy.stop_reading = [state] { return organizer::stop_reading(state->tidy); };
    tidy.reading = [state] { return state->tidy.pet.is_reading(); };
    tidy.open_document = [state](std::int64_t id) { return open_tidied_document(state, id); };
    tidy.reveal_document = [state](std::int64_t id) { return reveal_tidied_document(state, id); };
    tidy.reveal_in_folder = [state](const std::filesystem::path& file) { return state->tidy.neighbours.reveal_file(file); };
}

void wire_chat_focus(chat::FocusControl& focus, ManagedStates& states) {
    // A plain pointer, since the states themselves hold the ChatApp these functions end up in;
    // they must outlive every call.
    ManagedStates* all = &states;
    // The coroutines are named functions that take what they need as parameters: those are kept in
    // the coroutine frame, whereas the captures of a coroutine lambda would go with the lambda.
    focus.start_focus = [all](std::optional<std::uint32_t> minutes) { return start_desktop_focus(all, minutes); };
    focus.stop_focus = [all] { return stop_desktop_focus(all); };
}

}  // namespace norvik::app
