/*
 * Builds the fallback callbacks and merges them into a partly filled set, so the members covered
 * here can be called without a test for empty. Members already set are kept, apart from the
 * autostart pair; offer_pdf_from_images is left as it came and still needs that test.
 */
#include "organizer/neighbours.h"

#include "core/log.h"
#include "platform/shell.h"

namespace norvik::organizer {

TidyNeighbours default_neighbours() {
    TidyNeighbours n;
    n.open_folder = [](const std::filesystem::path& folder) { return platform::shell_open(folder.string()); };
    n.reveal_file = [](const std::filesystem::path& file) { return platform::reveal_in_file_manager(file); };
    n.refresh_undo_item = [] { log::get("norvik_lib::menu")->debug("voce Annulla: da aggiornare"); };
    n.autostart_proposable = [] { return false; };
    n.propose_autostart = [] {};
    n.ask_question = [](AskQuestion) -> asio::awaitable<std::expected<std::optional<std::string>, std::string>> {
        // An error and not an empty optional, which would mean that the question was shown and got
        // no answer.
        co_return std::unexpected(std::string("finestra delle domande non disponibile"));
    };
    n.is_accepted_path = [](const std::filesystem::path&) { return false; };
    n.resolve_page_path = [](std::string_view text) { return std::filesystem::path(std::string(text)); };
    return n;
}

TidyNeighbours with_default_neighbours(TidyNeighbours n) {
    const TidyNeighbours d = default_neighbours();
    if (!n.open_folder) n.open_folder = d.open_folder;
    if (!n.reveal_file) n.reveal_file = d.reveal_file;
    if (!n.refresh_undo_item) n.refresh_undo_item = d.refresh_undo_item;
    // Check and proposal are taken as a pair: if either is missing, both are replaced, so one
    // side's check does not decide over the other's proposal.
    if (!n.autostart_proposable || !n.propose_autostart) {
        n.autostart_proposable = d.autostart_proposable;
        n.propose_autostart = d.propose_autostart;
    }
    if (!n.ask_question) n.ask_question = d.ask_question;
    if (!n.is_accepted_path) n.is_accepted_path = d.is_accepted_path;
    if (!n.resolve_page_path) n.resolve_page_path = d.resolve_page_path;
    return n;
}

}  // namespace norvik::organizer
