#pragma once
// What the settings, the welcome and start with the computer ask of the
// rest of the program: the pet's voice and Do not disturb, the desktop's
// shortcut, language and windows, the question window, the watched folder,
// the tidy-up's destination rules, the folder dialog and the system's
// default handler. The application fills these with the real services;
// every member may be left empty, and the callers then do the sensible
// nothing (see `SettingsNeighbours::with_fallbacks`).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/category.h"
#include "core/language.h"
#include "settings/config.h"

namespace norvik {

struct AskAction {
    std::string id;
    std::string label;
};
struct AskQuestion {
    std::string text;
    std::vector<AskAction> actions;
};
// The chosen action id; none when the time ran out or the question was
// replaced or closed; an error text when it could not be asked.
using AskAnswer = std::expected<std::optional<std::string>, std::string>;

enum class PetMood { info, progress, error, success };
enum class PetReaction { happy, confused };
enum class PetSoundName { done, error, reminder, ask, petted };

using FolderChoice = std::expected<std::optional<std::filesystem::path>, std::string>;

struct SettingsNeighbours {
    // The pet.
    std::function<bool()> pet_dnd;
    std::function<void(bool)> set_pet_dnd;  // stores, saves state.json, tells the engine
    std::function<void()> pet_come_out;     // the engine's ComeOut
    std::function<void()> pet_size_changed; // the engine's SizeChanged
    std::function<void(const std::string&, PetMood, std::optional<std::uint32_t>)> pet_say;
    std::function<void(const std::string&, PetMood, std::optional<std::uint32_t>)> pet_notify;
    std::function<void(const std::string&)> pet_error;
    std::function<void(PetReaction, std::uint32_t)> pet_play_for;
    std::function<void(PetSoundName)> pet_sound;

    // Desktop integration.
    std::function<void(UiLanguage)> apply_ui_language;  // retitles, relabels, emits wisp://language
    std::function<void()> register_chat_shortcut;       // blocking
    std::function<std::expected<std::string, std::string>(std::string_view)> parse_shortcut;
    std::function<std::optional<std::string>()> shortcut_error;
    std::function<void()> sync_dnd_item;
    std::function<asio::awaitable<std::expected<void, std::string>>()> open_welcome_window;
    std::function<std::expected<void, std::string>()> close_welcome_window;
    // Sends an event to every page.
    std::function<std::expected<void, std::string>(std::string_view, const nlohmann::json&)> emit;

    // Companions.
    std::function<asio::awaitable<AskAnswer>(AskQuestion)> ask_question;
    std::function<void()> start_folder_watch;  // blocking

    // The tidy-up's destination rules.
    std::function<std::expected<void, std::string>(std::string_view)> check_destination_template;
    // The value for organizer.host_paths_machine, or the labels of the full
    // destinations set on another computer, joined with ", ".
    std::function<std::expected<std::optional<std::string>, std::string>(
        const OrganizerConfig& stored, const std::optional<std::string>& root,
        const std::map<Category, std::string>& destinations, bool portable, const std::string& machine)>
        destinations_machine;
    // The main folder used when none is set.
    std::function<std::optional<std::filesystem::path>(const Config&)> resolve_main_folder;

    // The system's folder dialog (answer on any thread) and default handler.
    std::function<void(std::string title, std::function<void(FolderChoice)> done)> pick_folder_dialog;
    std::function<std::expected<void, std::string>(const std::string&)> shell_open;

    // A copy in which every empty member does the sensible nothing: the pet
    // keeps quiet, Do not disturb reads off, the question cannot be asked,
    // shortcuts are read by the settings' own rules, templates and other
    // computers are not refused, no dialog opens.
    SettingsNeighbours with_fallbacks() const;
};

// The chat shortcut's rules ("Ctrl+Alt+F"): the canonical text, or the
// message in the UI language.
std::expected<std::string, std::string> parse_shortcut_text(std::string_view keys);

}  // namespace norvik
