/*
 * Links the tidy-up with the question window, the tray, the autostart proposal and the file
 * manager, and gives the companions their way into it. The lambdas hold the managed states by
 * reference and look a service up when called, so the order in which services are registered does
 * not matter to them. start_tidy_up is the shared entrance: the PDF tools and the companions both
 * reach it and translate its answer to their own type. Work that outlives a call takes a strong
 * pointer with it.
 */
#include "app/tidy/tidy_neighbours.h"

#include "app/app_state.h"
#include "app/companions/ask_window.h"
#include "app/reveal_file.h"
#include "app/settings/settings_wiring.h"
#include "companions/ask/ask_question.h"
#include "companions/companion_env.h"
#include "core/log.h"
#include "desktop/desktop_app.h"
#include "desktop/menu/tray_menu.h"
#include "organizer/locate_document.h"
#include "organizer/neighbours.h"
#include "organizer/tidy_texts.h"
#include "settings/autostart/autostart_choice.h"

namespace norvik::app {
namespace {

// The question after a tidy-up, with the settings' services kept alive until
// it ends. The proposal asks through the question window whatever the
// settings' own neighbours hold.
asio::awaitable<void> propose_with(std::shared_ptr<SettingsServices> services, ManagedStates& states) {
    // This reference stays valid because the services parameter lives in the coroutine's frame
    // until the proposal ends.
    SettingsContext& page = *services->page;
    // A copy, so replacing ask_question affects this proposal and leaves the settings page's own
    // neighbours as they were.
    SettingsNeighbours neighbours = page.neighbours;
    neighbours.ask_question = [&states](AskQuestion q) {
        return ask_in_window(states, std::move(q.text), std::move(q.actions));
    };
    auto proposal = propose_autostart(page.runtime, page.autostart_handle(), page.settings, std::move(neighbours));
    co_await std::move(proposal);
}

// Turns the organizer's result round for the companions: nothing means opened, a text means
// failed. The shared context stays in the frame while the opening is awaited.
asio::awaitable<std::optional<std::string>> open_archived(std::shared_ptr<organizer::TidyContext> ctx, std::int64_t id) {
    auto opened = co_await organizer::open_archived_document(*ctx, id);
    if (opened) co_return std::nullopt;
    co_return std::move(opened.error());
}

// Stands in for open_archived when AppState is absent, giving the caller the same awaitable type
// with an error text.
asio::awaitable<std::optional<std::string>> archive_off() {
    co_return std::string(organizer::internal_error_text());
}

}  // namespace

void wire_neighbour_seams(ManagedStates& states, Runtime& runtime, organizer::TidyNeighbours& n) {
    // A file is shown selected in the file manager; without one that answers,
    // its folder opens, so "Mostra nella cartella" of the chat's cards and of
    // the reminders still lands the user next to it.
    const organizer::TidyNeighbours defaults = organizer::default_neighbours();
    // The captures copy the earlier functions before the assignment replaces n.reveal_file, so the
    // new lambda calls the old one and not itself. A slot the caller left empty takes the default.
    n.reveal_file = [reveal = n.reveal_file ? n.reveal_file : defaults.reveal_file,
                     open = n.open_folder ? n.open_folder : defaults.open_folder](const std::filesystem::path& file) {
        // For /docs/a.pdf the folder is /docs; a bare a.pdf has no parent, so the path itself is
        // passed instead of an empty one.
        return reveal_or_open(file, file.has_parent_path() ? file.parent_path() : file, reveal, open);
    };
    n.ask_question = [&states](organizer::AskQuestion q) {
        return ask_in_window(states, std::move(q.text), std::move(q.actions));
    };
    // The desktop starts after the tidy-up: without it there is no tray to relabel.
    n.refresh_undo_item = [&states] {
        if (const auto desktop = states.find<desktop::DesktopApp>()) desktop::refresh_undo_item(*desktop);
    };
    n.autostart_proposable = [&states] {
        const auto services = states.find<SettingsServices>();
        if (!services || !services->page) return false;
        // The current settings are read on each call, so a choice made meanwhile counts.
        return should_propose_autostart(services->page->autostart_handle(), services->page->settings.current());
    };
    n.propose_autostart = [&states, &runtime] {
        auto services = states.find<SettingsServices>();
        if (!services || !services->page) return;
        // The caller does not wait for the user's answer; the strong services pointer moves into
        // the task.
        runtime.spawn(propose_with(std::move(services), states));
    };
}

organizer::TidyStart start_tidy_up(ManagedStates& states, std::vector<std::filesystem::path> paths, bool quiet) {
    const auto state = states.find<AppState>();
    if (!state) {
        log::get("norvik_lib")->warn("riordino non ancora pronto: {} file lasciati", paths.size());
        return organizer::TidyStart::Refused;
    }
    return organizer::begin_tidy_up(tidy_context(state), std::move(paths), quiet);
}

companions::TidySeam companions_tidy_seam(ManagedStates& states) {
    companions::TidySeam seam;
    // The seam passes a const reference, so the paths are copied here and start_tidy_up can move
    // its own list on.
    seam.begin_tidy_up = [&states](const std::vector<std::filesystem::path>& paths, bool quiet) {
        switch (start_tidy_up(states, paths, quiet)) {
            case organizer::TidyStart::Started: return companions::TidyStart::started;
            case organizer::TidyStart::Busy: return companions::TidyStart::busy;
            case organizer::TidyStart::Refused: break;
        }
        return companions::TidyStart::refused;
    };
    seam.open_archived_document = [&states](std::int64_t id) {
        const auto state = states.find<AppState>();
        // The lambda is no coroutine itself: it picks one of two awaitables, and the context
        // handed to open_archived does not depend on the lambda's locals by reference.
        if (!state) return archive_off();
        return open_archived(tidy_context(state), id);
    };
    seam.reveal_in_file_manager = reveal_or_open_folder;
    return seam;
}

}  // namespace norvik::app
