/*
 * Connects the page's tidy-up commands to the organizer and gives the organizer its links to the
 * rest of the application. A command body finds AppState, hands its tidy context to an organizer
 * call and turns the outcome into JSON or an error text. wire_tidy_neighbours supplies the path
 * checks those calls rely on and joins the PDF tools in both directions: the tidy-up can offer
 * pictures to them, and they can send paths back to be tidied. AppState must be registered before
 * the commands run, except for drop_files, which checks for it.
 */
#include "app/tidy/tidy_command_bodies.h"

#include <filesystem>
#include <system_error>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/tidy/tidy_neighbours.h"
#include "commands/dispatcher.h"
#include "organizer/document_places.h"
#include "organizer/history.h"
#include "organizer/locate_document.h"
#include "organizer/neighbours.h"
#include "organizer/preview_commands.h"
#include "organizer/run/confirm.h"
#include "organizer/tidy_start.h"
#include "organizer/tidy_texts.h"
#include "organizer/undo/undo.h"
#include "pdftools/run/pdf_tools.h"
#include "pdftools/run/picture_offer.h"

namespace norvik::app {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;
namespace args = commands::args;

// Ordered JSON to the page's JSON, keys kept in their order.
nlohmann::json page_json(const nlohmann::ordered_json& j) { return nlohmann::json::parse(j.dump()); }

// T must convert to ordered JSON. An error text passes through unchanged as the command's failure.
template <class T>
CommandResult page_result(const std::expected<T, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return page_json(*r);
}

// A success without a value still needs an answer, so the page receives JSON null.
CommandResult null_or(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return nlohmann::json(nullptr);
}

// A folder itself, not a link to one.
bool is_plain_folder(const std::filesystem::path& p) {
    // The error code overload keeps a missing or unreadable path from throwing; its status is then
    // not a directory and the answer is false.
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(p, ec));
}

}  // namespace

// The lambdas keep a reference to app, so it must outlive the neighbours and the PDF tools.
void wire_tidy_neighbours(App& app, organizer::TidyNeighbours& n) {
    n.is_accepted_path = [&app](const std::filesystem::path& path) {
        AcceptedPaths& accepted = app.accepted_paths();
        // An exact match needs no look at the disk, so a handed-over file is accepted whatever its
        // parents are.
        if (accepted.contains(path)) return true;
        // Below a handed-over folder (not a link to one).
        for (auto p = path.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
            // With /in handed over, /in/a/b.pdf is tested as /in/a and then /in, which matches.
            // The climb stops before the root, which is its own parent, and at once for a bare
            // name, whose parent is empty. A match that is a link does not count, but the climb
            // goes on above it.
            if (accepted.contains(p) && is_plain_folder(p)) return true;
        }
        return false;
    };
    // Text that does not resolve becomes a path as it stands, so a result from here says nothing
    // about acceptance; is_accepted_path answers that.
    n.resolve_page_path = [&app](std::string_view text) {
        if (auto p = app.accepted_paths().resolve(text)) return *p;
        return std::filesystem::path(std::string(text));
    };
    // This runs before the early return below, so the question window, tray and autostart links
    // are set even in a run without PDF tools.
    wire_neighbour_seams(app.states(), app.runtime(), n);
    // A drop of pictures offers a PDF first; pictures the user does not want
    // as a PDF come back here to be tidied.
    const auto tools = app.states().find<pdftools::PdfTools>();
    // Without the tools, offer_pdf_from_images keeps whatever the caller had put there.
    if (!tools) return;
    // The weak pointer keeps the neighbours from prolonging the tools' life. The spawned task
    // receives a strong one, so an offer under way holds the tools until it ends.
    n.offer_pdf_from_images = [&app, weak = std::weak_ptr<pdftools::PdfTools>(tools)](std::vector<std::filesystem::path> images) {
        if (const auto t = weak.lock()) app.runtime().spawn(pdftools::offer_pdf_from_images(t, std::move(images)));
    };
    // The way back: the organizer and the PDF tools each have their own TidyStart, so the answer
    // is translated case by case.
    tools->neighbours.tidy.begin_tidy_up = [&app](std::vector<std::filesystem::path> paths, bool quiet) {
        switch (start_tidy_up(app.states(), std::move(paths), quiet)) {
            case organizer::TidyStart::Started: return pdftools::TidyStart::Started;
            case organizer::TidyStart::Busy: return pdftools::TidyStart::Busy;
            case organizer::TidyStart::Refused: break;
        }
        // Refused leaves the switch and lands here, as would a value outside the enumerators, so
        // an unknown answer never counts as started.
        return pdftools::TidyStart::Refused;
    };
}

// The bodies are coroutines without captures, taking context and arguments by value: an asio
// awaitable starts only when awaited, and by then just its own frame is sure to exist. The strong
// AppState pointer in that frame keeps the state alive across each co_await.
void register_tidy_commands(commands::CommandTable& table) {
    // The dispatcher answers these only once AppState is registered, but for
    // drop_files, which may come first.
    table.set_body<CommandId::drop_files>([](CallContext ctx, args::DropFiles a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        if (!state) co_return std::unexpected(organizer::internal_error_text());
        std::vector<std::filesystem::path> paths;
        // The page sends text, so each entry is turned into a path first, through the same
        // neighbour that wire_tidy_neighbours sets.
        for (const auto& text : a.paths) paths.push_back(state->tidy.neighbours.resolve_page_path(text));
        // This call is not awaited. A text in its result is the reason for a refusal and becomes
        // the command's error; an empty result answers null.
        const auto refused = organizer::drop_files(tidy_context(state), std::move(paths));
        if (refused) co_return std::unexpected(*refused);
        co_return nullptr;
    });
    table.set_body<CommandId::get_pending_batch>([](CallContext ctx, args::GetPendingBatch) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return page_json(co_await organizer::pending_batch_json(state->tidy));
    });
    table.set_body<CommandId::preview_destination>(
        [](CallContext ctx, args::PreviewDestination a) -> asio::awaitable<CommandResult> {
            auto state = ctx.states.find<AppState>();
            co_return page_result(co_await organizer::preview_destination(state->tidy, a.batch_id, a.category,
                                                                          std::move(a.folder_name)));
        });
    table.set_body<CommandId::cancel_batch>([](CallContext ctx, args::CancelBatch a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        // No outcome is passed on: the page gets null once the cancelling has finished.
        co_await organizer::cancel_batch(state->tidy, a.batch_id);
        co_return nullptr;
    });
    table.set_body<CommandId::reclassify_item>(
        [](CallContext ctx, args::ReclassifyItem a) -> asio::awaitable<CommandResult> {
            auto state = ctx.states.find<AppState>();
            co_return page_result(co_await organizer::reclassify_item(state->tidy, a.batch_id, a.item_id));
        });
    table.set_body<CommandId::confirm_batch>([](CallContext ctx, args::ConfirmBatch a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        // The edit is moved into the run and is not to be read afterwards. The answer waits for
        // the whole run, and its result goes through its own JSON conversion, as the undo report
        // does below.
        auto result = co_await organizer::run_tidy_up(state->tidy, std::move(a.edit));
        if (!result) co_return std::unexpected(result.error());
        co_return page_json(organizer::tidy_result_to_json(*result));
    });
    table.set_body<CommandId::undo_last>([](CallContext ctx, args::UndoLast a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        auto report = co_await organizer::undo_last(state->tidy, a.operation_id);
        if (!report) co_return std::unexpected(report.error());
        co_return page_json(organizer::undo_report_to_json(*report));
    });
    table.set_body<CommandId::list_operations>([](CallContext ctx, args::ListOperations a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return page_result(co_await organizer::list_operations(state->tidy, a.limit));
    });
    table.set_body<CommandId::clear_history>([](CallContext ctx, args::ClearHistory) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return null_or(co_await organizer::clear_history(state->tidy));
    });
    table.set_body<CommandId::open_document>([](CallContext ctx, args::OpenDocument a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return null_or(co_await organizer::open_archived_document(state->tidy, a.id));
    });
    table.set_body<CommandId::reveal_document>([](CallContext ctx, args::RevealDocument a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return null_or(co_await organizer::reveal_archived_document(state->tidy, a.id));
    });
    table.set_body<CommandId::test_destination>(
        [](CallContext ctx, args::TestDestination a) -> asio::awaitable<CommandResult> {
            auto state = ctx.states.find<AppState>();
            co_return page_result(
                co_await organizer::test_destination(state->tidy, std::move(a.template_text), a.category));
        });
}

}  // namespace norvik::app
