#pragma once
// What the PDF tools ask of their neighbours: the pet's voice, the question
// window, the tidy-up's shell operations, opening with the default
// application and the system's file dialog. The application fills each seam with the neighbour's own operation; until it
// does, the defaults below log the pet's lines, report the question window
// as missing, open folders in place of revealing, and use the Trash directly.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace norvik::pdftools {

// The pet's vocabulary as far as the PDF tools use it.
enum class BubbleMood { info, progress, error, success };
enum class PetAnim { idle, read, happy, confused };
enum class PetSound { ask, error };

struct PetVoice {
    // True while the pet's current animation is `read`.
    std::function<bool()> is_reading;
    // An animation until the next one, facing kept, no speed (set_pet_anim).
    std::function<void(PetAnim)> set_anim;
    // An animation for a while, then idle (pet_play_for).
    std::function<void(PetAnim, std::uint32_t ms)> play_for;
    // The bubble (pet_say): text, mood, display time in ms (none: until replaced).
    std::function<void(const std::string&, BubbleMood, std::optional<std::uint32_t>)> say;
    // The bubble with the mood's sound, held back under Do not disturb (pet_notify).
    std::function<void(const std::string&, BubbleMood, std::optional<std::uint32_t>)> notify;
    std::function<void(PetSound)> sound;
    // Takes the bubble away at once (fade_out_bubble, wisp://bubble-hide).
    std::function<void()> fade_out_bubble;
};

struct AskAction {
    std::string id;
    std::string label;
};

struct AskQuestion {
    std::string text;
    std::vector<AskAction> actions;  // the first is the primary button
};

// The chosen action's id, nothing (no answer within 60 s, the window closed,
// the wait withdrawn), or the failure text of a question that could not be put.
using AskOutcome = std::expected<std::optional<std::string>, std::string>;

struct QuestionWindow {
    std::function<asio::awaitable<AskOutcome>(AskQuestion)> ask_question;
    // The same, with the keyboard focus given to the question window.
    std::function<asio::awaitable<AskOutcome>(AskQuestion)> ask_question_focused;
};

enum class TidyStart { Started, Busy, Refused };

using PathAction = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

struct TidyUpServices {
    // Starts the ordinary tidy-up of the paths (the pet says what happens).
    std::function<TidyStart(std::vector<std::filesystem::path>, bool quiet)> begin_tidy_up;
    // Shows the file selected in the file manager.
    PathAction reveal_in_explorer;
    // Moves the file to the Trash.
    PathAction send_to_recycle_bin;
};

struct PickRequest {
    std::string title;
    std::string filter_name;
    std::vector<std::string> patterns;  // "*.[pP][dD][fF]"
    bool multiple = false;
};
// The chosen paths (none when the user cancelled), or the dialog's failure.
using PickAnswer = std::expected<std::vector<std::filesystem::path>, std::string>;
// Shows the dialog; `done` is called once with the answer, or dropped
// uncalled when the dialog went away without one.
using FilePicker = std::function<void(PickRequest, std::function<void(PickAnswer)> done)>;

struct PdfToolsNeighbours {
    PetVoice pet;
    QuestionWindow questions;
    TidyUpServices tidy;
    // Opens a file with its default application.
    PathAction shell_open;
    FilePicker pick_files;
};

// Every seam filled with its default.
PdfToolsNeighbours default_neighbours();

// Every unset member taken from the defaults.
PdfToolsNeighbours with_defaults(PdfToolsNeighbours neighbours);

}  // namespace norvik::pdftools
