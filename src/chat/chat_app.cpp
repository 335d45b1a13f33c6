#include "chat/chat_app.h"

#include "chat/loggers.h"


namespace norvik::chat {
namespace {

// The log line names the missing feature, while the user gets one general sentence in the UI
// language.
VoidResult not_here(std::string_view what) {
    chat_log()->warn("chat: {} non disponibile in questa versione", what);
    return std::unexpected(std::string(pick("Questo non lo so ancora fare da qui.", "I can't do that from here yet.")));
}

}  // namespace

void fill_default_seams(ChatApp& app) {
    ChatPet& pet = app.pet;
    // Until the pet speaks, its lines reach the log and the pages' events.
    if (!pet.say) {
        pet.say = [](const std::string& text, ChatPet::Mood mood, std::optional<std::uint32_t>) {
            chat_log()->info("chat: la zirla dice ({}): {}", mood == ChatPet::Mood::error ? "errore" : "info", text);
        };
    }
    if (!pet.set_outfit) pet.set_outfit = [](Category) {};
    if (!pet.set_anim) pet.set_anim = [](ChatPet::Anim) {};
    if (!pet.current_anim) pet.current_anim = [] { return ChatPet::Anim::other; };
    if (!pet.play_for) pet.play_for = [](ChatPet::Anim, std::uint32_t) {};
    if (!pet.place_chat_beside_pet) pet.place_chat_beside_pet = [] {};
    if (!pet.answer_streams) pet.answer_streams = [] {};

    ChatTidy& tidy = app.tidy;
    // False tells the caller that no reading was running, so there was nothing to stop.
    if (!tidy.stop_reading) tidy.stop_reading = [] { return false; };
    if (!tidy.reading) tidy.reading = [] { return false; };
    if (!tidy.open_document) {
        tidy.open_document = [](std::int64_t) -> asio::awaitable<VoidResult> { co_return not_here("apertura dei documenti"); };
    }
    if (!tidy.reveal_document) {
        tidy.reveal_document = [](std::int64_t) -> asio::awaitable<VoidResult> {
            co_return not_here("cartella dei documenti");
        };
    }
    if (!tidy.reveal_in_folder) {
        // shell_open is looked up at call time, so one wired in later is used. For "/a/b.pdf" it
        // receives "/a".
        tidy.reveal_in_folder = [&app](const std::filesystem::path& p) {
            // Without the file manager's selection, the folder itself opens.
            return app.shell_open ? app.shell_open(p.parent_path().string()) : not_here("cartella");
        };
    }
    if (!app.shell_open) app.shell_open = [](const std::string&) { return not_here("apertura dei file"); };

    FocusControl& focus = app.focus;
    if (!focus.start_focus) {
        focus.start_focus = [](std::optional<std::uint32_t>) -> asio::awaitable<void> {
            chat_log()->warn("chat: concentrazione non disponibile in questa versione");
            co_return;
        };
    }
    if (!focus.stop_focus) focus.stop_focus = []() -> asio::awaitable<bool> { co_return false; };
    // Settings are read on each call, so a changed length counts from the next request.
    if (!focus.configured_minutes) focus.configured_minutes = [&app] { return app.settings().focus.minutes; };
}

}  // namespace norvik::chat
