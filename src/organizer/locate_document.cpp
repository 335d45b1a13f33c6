/*
 * Resolves an archived document's id to a path on this computer, and opens that file. The lookup
 * runs as a blocking job, then its answer passes through a chain of refusals, each with its own
 * text: no archive, failed lookup, unknown id, other computer, file gone. Opening starts from the
 * same lookup, so it gives the same refusals.
 */
#include "organizer/locate_document.h"

#include "core/language.h"
#include "organizer/blocking_job.h"
#include "organizer/destinations/path_probe.h"
#include "organizer/loggers.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
namespace {

std::string archive_failure() {
    return std::string(pick("Il mio archivio ha avuto un problema: riprova.", "My archive had a problem: try again."));
}

}  // namespace

asio::awaitable<std::expected<std::filesystem::path, std::string>> locate_document(TidyContext& ctx, std::int64_t id) {
    // The store may be absent while the rest of the program runs, so this test must come before
    // the query uses it.
    if (!ctx.store) {
        co_return std::unexpected(std::string(pick("Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.",
                                                   "My archive isn't available: history, undo and reminders are off.")));
    }
    // The job holds its own copies of what it needs, this computer's identity included, which the
    // store needs to answer for this machine.
    auto query = [store = ctx.store, machine = ctx.machine, id] { return store->document_by_id(id, machine); };
    auto found = co_await blocking_job(ctx.runtime, std::move(query));
    // Here the job itself failed; an error from the store arrives inside a finished job and is
    // handled next.
    if (!found) {
        commands_log()->error("archivio: {}", found.error());
        co_return std::unexpected(archive_failure());
    }
    if (!*found) {
        const StoreError& e = found->error();
        // Errors of kind `message` already carry a text fit for the user and pass through. The
        // others are logged in detail and shown only as a general archive problem.
        if (e.kind() == StoreError::Kind::message) co_return std::unexpected(e.text());
        commands_log()->error("{}", e.display());
        co_return std::unexpected(archive_failure());
    }
    // The first star unwraps the job's result, the second the store's; what remains may still be
    // empty when no row has this id. It refers into `found`, which must stay alive until the
    // return.
    const auto& doc = **found;
    if (!doc) {
        co_return std::unexpected(std::string(pick("Non trovo questo documento: forse il riordino è stato annullato.",
                                                   "I can't find this document: maybe the tidy-up was undone.")));
    }
    // This comes before the disk test, because a path recorded on another computer says nothing
    // about the files here.
    if (doc->other_machine) {
        co_return std::unexpected(std::string(
            pick("È su un altro computer: da qui non lo raggiungo.", "It's on another computer: I can't reach it from here.")));
    }
    // A folder now standing at that path also counts as gone, and so does a file whose metadata
    // cannot be read.
    if (!is_present_file(doc->path)) {
        co_return std::unexpected(std::string(pick("Il file non c'è più: forse l'hai spostato o rinominato.",
                                                   "The file is gone: maybe you moved or renamed it.")));
    }
    co_return doc->path;
}

asio::awaitable<std::expected<void, std::string>> open_archived_document(TidyContext& ctx, std::int64_t id) {
    auto path = co_await locate_document(ctx, id);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto opening = [open = ctx.open_file, p = *path] { return open(p); };
    auto opened = co_await blocking_job(ctx.runtime, std::move(opening));
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    // The detailed reason goes to the log only; the user gets a short fixed sentence.
    if (!*opened) {
        commands_log()->warn("apertura del documento {}: {}", id, opened->error());
        co_return std::unexpected(std::string(pick("Non riesco ad aprirlo.", "I can't open it.")));
    }
    ctx.pet.play_for(PetAnim::read, 2500);
    co_return std::expected<void, std::string>{};
}

}  // namespace norvik::organizer
