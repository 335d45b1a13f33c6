/*
 * Supplies a stand-by operation for every seam of the PDF tools, so that code calling a seam need
 * not test whether it is set. default_neighbours builds the full set, and with_defaults lays it
 * under whatever the application has provided; the PdfTools constructor calls the latter.
 */
#include "pdftools/run/neighbours.h"

#include "core/log.h"
#include "platform/shell.h"
#include "platform/trash.h"

namespace norvik::pdftools {
namespace {

auto pet_log() { return log::get("norvik_lib::pet_state"); }

std::string_view mood_name(BubbleMood mood) {
    switch (mood) {
        case BubbleMood::info: return "info";
        case BubbleMood::progress: return "progress";
        case BubbleMood::error: return "error";
        case BubbleMood::success: return "success";
    }
    // Reached only by a value outside the enumerators; without a default case, the compiler can
    // warn when a new mood is not handled.
    return "info";
}

}  // namespace

PdfToolsNeighbours default_neighbours() {
    PdfToolsNeighbours n;
    // With this answer, remember_created_pdf never asks for the idle animation after a failed
    // build.
    n.pet.is_reading = [] { return false; };
    n.pet.set_anim = [](PetAnim) {};
    n.pet.play_for = [](PetAnim, std::uint32_t) {};
    n.pet.say = [](const std::string& text, BubbleMood mood, std::optional<std::uint32_t>) {
        pet_log()->info("fumetto ({}): {}", mood_name(mood), text);
    };
    // A copy of the logging function: replacing `say` later leaves `notify` as it is.
    n.pet.notify = n.pet.say;
    n.pet.sound = [](PetSound) {};
    n.pet.fade_out_bubble = [] {};
    // Reports an error rather than an empty answer, so offer_pdf_from_images takes its fallback to
    // the tidy-up instead of treating the drop as declined.
    const auto missing = [](AskQuestion) -> asio::awaitable<AskOutcome> {
        co_return std::unexpected(std::string("stato delle domande assente"));
    };
    n.questions.ask_question = missing;
    n.questions.ask_question_focused = missing;
    n.tidy.begin_tidy_up = [](std::vector<std::filesystem::path> paths, bool) {
        log::get("norvik_lib::pdftools::run")->info("riordino di {} file non disponibile", paths.size());
        return TidyStart::Refused;
    };
    // Without a file manager to ask, the folder that holds the file opens.
    n.tidy.reveal_in_explorer = [](const std::filesystem::path& path) {
        // Opens the parent folder; the file itself is not selected.
        return platform::shell_open(path.parent_path().string());
    };
    n.tidy.send_to_recycle_bin = [](const std::filesystem::path& path) -> std::expected<void, std::string> {
        if (auto moved = platform::move_to_trash(path); !moved) return std::unexpected(moved.error().message);
        return {};
    };
    n.shell_open = [](const std::filesystem::path& path) { return platform::shell_open(path.string()); };
    // No dialog facility: the dialog never answers.
    n.pick_files = [](PickRequest, std::function<void(PickAnswer)>) {};
    return n;
}

// A seam added to the structs needs its line here and in default_neighbours, otherwise it can stay
// empty, and calling an empty std::function throws.
PdfToolsNeighbours with_defaults(PdfToolsNeighbours n) {
    const PdfToolsNeighbours d = default_neighbours();
    // Copies the fallback into the member, so nothing refers to `d` after the return.
    auto fill = [](auto& member, const auto& fallback) {
        if (!member) member = fallback;
    };
    fill(n.pet.is_reading, d.pet.is_reading);
    fill(n.pet.set_anim, d.pet.set_anim);
    fill(n.pet.play_for, d.pet.play_for);
    fill(n.pet.say, d.pet.say);
    fill(n.pet.notify, d.pet.notify);
    fill(n.pet.sound, d.pet.sound);
    fill(n.pet.fade_out_bubble, d.pet.fade_out_bubble);
    fill(n.questions.ask_question, d.questions.ask_question);
    fill(n.questions.ask_question_focused, d.questions.ask_question_focused);
    fill(n.tidy.begin_tidy_up, d.tidy.begin_tidy_up);
    fill(n.tidy.reveal_in_explorer, d.tidy.reveal_in_explorer);
    fill(n.tidy.send_to_recycle_bin, d.tidy.send_to_recycle_bin);
    fill(n.shell_open, d.shell_open);
    fill(n.pick_files, d.pick_files);
    return n;
}

}  // namespace norvik::pdftools
