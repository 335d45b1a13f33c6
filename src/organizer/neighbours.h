#pragma once
// What the tidy-up's commands, the confirmation and the undo ask of their
// neighbours: the file manager, the tray's undo item, the proposal of start
// with the computer, the question window and the PDF tools' images offer.
// The application fills these with the neighbours' own services; until it
// does, the defaults below answer sensibly (the file manager through the
// platform layer, everything else logged, and no question can be shown).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace norvik::organizer {

// A question for the question window, with its buttons (id, label).
struct AskAction {
    std::string id;
    std::string label;
};
struct AskQuestion {
    std::uint64_t id = 0;
    std::string text;
    std::vector<AskAction> actions;
};

struct TidyNeighbours {
    // open_in_explorer: the folder in the file manager (blocking).
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_folder;
    // reveal_in_explorer: the file selected in the file manager (blocking).
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> reveal_file;
    // refresh_undo_item: the menus' undo item relabelled from the archive.
    std::function<void()> refresh_undo_item;
    // Whether start with the computer may be proposed now: a handle exists,
    // nothing refuses it from here and it is off.
    std::function<bool()> autostart_proposable;
    // propose_autostart, spawned on its own.
    std::function<void()> propose_autostart;
    // ask_question: the chosen action's id, none without an answer, or why
    // the question could not be shown.
    std::function<asio::awaitable<std::expected<std::optional<std::string>, std::string>>(AskQuestion)> ask_question;
    // is_accepted_path: the path was handed over by the user.
    std::function<bool(const std::filesystem::path&)> is_accepted_path;
    // The handed-over path a page's text stands for (its exact bytes), else
    // the text itself as a path.
    std::function<std::filesystem::path(std::string_view)> resolve_page_path;
    // offer_pdf_from_images: the make-a-PDF question for a drop of pictures,
    // started on its own; it hands the paths to the tidy-up when it cannot ask.
    std::function<void(std::vector<std::filesystem::path>)> offer_pdf_from_images;
};

// The defaults described above; `offer_pdf_from_images` stays empty (the
// drop then goes to the tidy-up).
TidyNeighbours default_neighbours();

// Every unset member taken from default_neighbours().
TidyNeighbours with_default_neighbours(TidyNeighbours neighbours);

}  // namespace norvik::organizer
