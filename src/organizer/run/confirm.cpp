/*
 * Turns a confirmed preview into files on disk. run_tidy_up holds the batch's lock from its first
 * check until the slot is emptied, and checks the whole edit before the first step that touches
 * the disk. The order of the later steps matters: copies are placed and their names flushed, the
 * operation is recorded, and only then do the originals of a move go. Blocking steps run through
 * blocking_job on captured copies of their values. A refusal at any step leaves the batch in its
 * slot, so it can be confirmed again; the outcome, good or partial, is spoken by the pet at the
 * end.
 */
#include "organizer/run/confirm.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/ascii_text.h"
#include "core/language.h"
#include "core/unicode_text.h"
#include "core/local_date.h"
#include "core/text_util.h"
#include "organizer/blocking_job.h"
#include "organizer/destinations/destination.h"
#include "organizer/destinations/run_places.h"
#include "organizer/loggers.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "organizer/prepare_batch.h"
#include "organizer/run/originals.h"
#include "organizer/run/verified_copy.h"
#include "organizer/tidy_context.h"
#include "organizer/tidy_texts.h"

namespace norvik::organizer {
namespace {

std::string trim_white(std::string_view text) { return std::string(trim_unicode(text)); }

// The extension of a name, lower-cased: after its last dot unless that dot
// is its first character.
std::string lowercase_extension(std::string_view name) {
    // "Scan.PDF" gives "pdf" and "a.tar.gz" gives "gz"; ".profile" and a name ending in its dot
    // give nothing.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return to_lower_unicode(name.substr(dot + 1));
}

// The view points into `name`, which must outlive it. Only the last dot counts: "Fattura.2024.pdf"
// leaves "Fattura.2024".
std::string_view stem_of_proposal(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string files_word(std::size_t n) { return std::string(n == 1 ? pick("file", "file") : pick("file", "files")); }

// `shown`: the folder opened on the screen, where its name is enough; else
// the user has only the bubble to find it by, and a name alone (the Desktop's
// "Documents", not the user's) would send them to the wrong place.
void say_outcome(TidyContext& ctx, const TidyResult& r, bool recorded, Category category, bool shown) {
    const auto& dir = r.destination_dir;
    const auto slash = dir.find_last_of('/');
    // "/home/u/Documenti/Fatture" becomes "Fatture" when shown. A path ending in a slash, such as
    // the root, stays whole, since cutting it there would leave an empty name.
    std::string folder = !shown || slash == std::string::npos || slash + 1 == dir.size() ? dir : dir.substr(slash + 1);
    const std::size_t n = r.copied.size();
    const std::string count = std::to_string(n);
    // Starts with a space because the texts below put it straight after their closing full stop;
    // empty when the operation is in the history.
    const std::string suffix =
        recorded ? std::string() : std::string(pick(" Questo riordino non potrò annullarlo.", " I won't be able to undo this tidy-up."));
    ctx.pet.set_outfit(category);
    // Failed copies are told before originals that stayed, so a run with both speaks only of the
    // failures. This branch and the next return without closing the preview, because their texts
    // send the user to it.
    if (!r.failed.empty()) {
        ctx.pet.play_for(PetAnim::confused, 4000);
        const std::string f = std::to_string(r.failed.size());
        const std::string text =
            current_language() == Language::it
                ? fill("Ho {} {} file in {}, ma {} no: guarda l'anteprima.{}",
                       {r.moved ? "spostato" : "copiato", count, folder, f, suffix})
                : fill("I {} {} {} to {}, but {} didn't make it: check the preview.{}",
                       {r.moved ? "moved" : "copied", count, files_word(n), folder, f, suffix});
        ctx.pet.error_sound();
        ctx.pet.say(text, BubbleMood::error, 7000, std::nullopt);
        return;
    }
    // The copies all arrived, so the text says where the files were put and never claims a move,
    // even when r.moved is true and only some originals stayed.
    if (!r.not_moved.empty()) {
        ctx.pet.play_for(PetAnim::confused, 3000);
        const std::size_t m = r.not_moved.size();
        const std::string note = m == 1 ? std::string(pick("1 originale è rimasto al suo posto", "1 original stayed where it was"))
                                        : fill(pick("{} originali sono rimasti al loro posto", "{} originals stayed where they were"),
                                               {std::to_string(m)});
        const std::string text = current_language() == Language::it
                                     ? fill("Ho messo {} file in {}, ma {}: guarda l'anteprima.{}", {count, folder, note, suffix})
                                     : fill("I put {} {} in {}, but {}: check the preview.{}",
                                            {count, files_word(n), folder, note, suffix});
        ctx.pet.notify(text, BubbleMood::info, 7000, std::nullopt);
        return;
    }
    ctx.pet.play_for(PetAnim::happy, 3000);
    std::string text;
    if (current_language() == Language::it) {
        text = r.moved ? fill(n == 1 ? "Fatto! {} file spostato in {}.{}" : "Fatto! {} file spostati in {}.{}", {count, folder, suffix})
                       : fill("Fatto! {} file in {}.{}", {count, folder, suffix});
    } else {
        text = r.moved ? fill("Done! {} {} moved to {}.{}", {count, files_word(n), folder, suffix})
                       : fill("Done! {} {} in {}.{}", {count, files_word(n), folder, suffix});
    }
    ctx.pet.notify(text, BubbleMood::success, 5000, std::nullopt);
    schedule_preview_close(ctx, std::chrono::milliseconds(1500));
    // Reached only after a tidy-up with no failure and no original left behind, and only until the
    // settings say the proposal was made.
    if (ctx.neighbours.autostart_proposable() && !ctx.settings.current().system.autostart_proposed) {
        ctx.neighbours.propose_autostart();
    }
}

}  // namespace

// For an original "Scan.PDF", a typed " Bolletta.PDF " loses its spaces and its matching ending
// and becomes "Bolletta.pdf". A typed "report.v2" does not end in the original's extension, so the
// dot stays part of the name: "report.v2.pdf". `given` must be the same set for every item of a
// run, since it is what keeps two items apart.
std::string final_item_name(const BatchItem& item, std::string_view typed, TakenNames& given) {
    const std::string ext = lowercase_extension(item.original_name);
    const std::string name = trim_white(typed);
    std::string_view stem = name;
    if (!ext.empty()) {
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && equal_ignoring_ascii_case(std::string_view(name).substr(dot + 1), ext)) {
            stem = std::string_view(name).substr(0, dot);
        }
    }
    std::string base = safe_file_name(stem, 100);
    // Reached when the user typed nothing, only the extension, or only characters that do not
    // survive. The proposal's own extension is cut first, because the original's is added below.
    if (base.empty()) base = default_document_name(stem_of_proposal(item.proposed_name), 100);
    const std::string full = fit_name(ext.empty() ? base : base + "." + ext);
    std::string final_name = unique_name_in(full, given);
    // Recorded at once so that the next item sees it: of two items with the same name, the first
    // in order keeps it and the later one is numbered.
    given.insert(name_key(final_name));
    return final_name;
}

// Joins three lists: each copy finds its item by source text, and the item finds its edit by id. A
// copy without an item still gets a document, with the file's own facts and the category, so that
// no placed file is left out of the record. The maps hold pointers into `items` and `edit`, which
// must not change during the call.
std::vector<NewDocument> build_tidy_documents(const std::vector<BatchItem>& items, const BatchEdit& edit,
                                              const std::vector<CopiedFile>& copies) {
    std::unordered_map<std::string, const BatchItem*> by_source;
    for (const auto& item : items) by_source[item.source_path] = &item;
    std::unordered_map<std::uint32_t, const ItemEdit*> edits;
    for (const auto& e : edit.items) edits[e.id] = &e;
    std::vector<NewDocument> out;
    for (const auto& copy : copies) {
        NewDocument doc;
        doc.source_path = copy.source;
        doc.dest_name = copy.name;
        doc.sha256 = copy.sha256;
        doc.size = static_cast<std::int64_t>(copy.size);
        doc.category = edit.category;
        // The key is the item's source_path, which run_tidy_up passed through the copy as
        // source_text; copy.source may be a different spelling of the path and would not do as a
        // key.
        const auto found = by_source.find(copy.source_text);
        const BatchItem* item = found == by_source.end() ? nullptr : found->second;
        if (item && item->analysis) {
            const auto& a = *item->analysis;
            doc.doc_date = a.data_documento;
            doc.doc_type = a.tipo;
            doc.sender = a.mittente;
            doc.summary = a.riassunto;
            // Joined by single spaces with none at the ends: "luce" and "gas" become "luce gas".
            for (std::size_t i = 0; i < a.parole_chiave.size(); ++i) {
                if (i) doc.keywords += ' ';
                doc.keywords += a.parole_chiave[i];
            }
            for (const auto& keep : edit.deadlines) {
                // The indexes come from the edit, so one past the end is skipped rather than read:
                // with two deadlines only 0 and 1 are accepted.
                if (keep.item_id != item->id || keep.index >= a.scadenze.size()) continue;
                doc.deadlines.push_back({a.scadenze[keep.index].data, a.scadenze[keep.index].descrizione});
            }
        }
        if (item) {
            // The amount is the one the user confirmed, not the one of the analysis, and is taken
            // even for an item that has no analysis.
            if (auto e = edits.find(item->id); e != edits.end()) doc.amount_cents = e->second->amount_cents;
        }
        out.push_back(std::move(doc));
    }
    return out;
}

namespace {

// A coroutine of its own with its values as parameters: a lambda's captures
// would live in the lambda, which is gone long before the timer ends.
asio::awaitable<void> close_preview_later(TidyContext* ctx, std::chrono::milliseconds delay, std::uint64_t token) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    // A different token means another preview has opened during the wait, and that one must stay.
    if (ctx->pet.preview_token() == token) ctx->pet.close_preview_window();
}

}  // namespace

// The token is read now, when the close is scheduled, and compared when the timer ends. Nobody
// waits for the coroutine, which keeps a pointer to the context: the context must outlive the
// delay.
void schedule_preview_close(TidyContext& ctx, std::chrono::milliseconds delay) {
    asio::co_spawn(ctx.runtime.executor(), close_preview_later(&ctx, delay, ctx.pet.preview_token()), asio::detached);
}

// `edit` is taken by value so that it lives in the coroutine's frame across every wait; `ctx` is a
// reference and must outlive the run.
asio::awaitable<std::expected<TidyResult, std::string>> run_tidy_up(TidyContext& ctx, BatchEdit edit) {
    auto hold = co_await ctx.pending.hold();
    // Gives the lock back before the pet speaks and leaves the slot filled. Nothing may use the
    // batch after it, so each call is returned at once.
    auto refuse = [&](std::string text) -> std::expected<TidyResult, std::string> {
        hold.release();
        ctx.pet.error(text);
        return std::unexpected(std::move(text));
    };
    auto& slot = hold.batch();
    if (!slot) co_return refuse(std::string(pick("Non c'è nessun riordino in attesa.", "There's no tidy-up waiting.")));
    const PendingBatch& batch = *slot;
    // The preview was opened for another batch: its item ids would point to the wrong files.
    if (batch.id != edit.batch_id) co_return refuse(no_longer_valid_text());

    std::string folder_name = safe_file_name(edit.folder_name, 60);
    if (folder_name.empty()) folder_name = std::string(BiText{"Documenti", "Documents"}.pick_folder());
    std::unordered_map<std::uint32_t, const BatchItem*> by_id;
    for (const auto& item : batch.items) by_id[item.id] = &item;
    std::unordered_set<std::uint32_t> seen;
    TakenNames given;
    std::vector<CopyItem> copies;
    for (const auto& e : edit.items) {
        const auto found = by_id.find(e.id);
        // An unknown id or one sent twice refuses the whole edit; a repeated id would otherwise
        // copy the same file twice.
        if (found == by_id.end() || !seen.insert(e.id).second) co_return refuse(no_longer_valid_text());
        const BatchItem& item = *found->second;
        // In cents: 94.60 is 9460, and the accepted range runs from 0.01 to 1,000,000.00. No
        // amount at all is fine, zero is not.
        if (e.amount_cents && (*e.amount_cents < 1 || *e.amount_cents > kMaxAmountCents)) {
            co_return refuse(fill(pick("L'importo di {} non è valido: correggilo, per esempio 94,60.",
                                       "The amount for {} isn't valid: fix it, for example 94.60."),
                                  {item.original_name}));
        }
        copies.push_back({item.source.empty() ? std::filesystem::path(item.source_path) : item.source, item.source_path,
                          final_item_name(item, e.name, given)});
    }
    if (copies.empty()) {
        co_return refuse(std::string(pick("Non c'è nessun file da riordinare.", "There are no files to tidy up.")));
    }

    auto destination = co_await batch_destination(ctx, edit.category, folder_name, batch_reference_date(batch.items));
    if (!destination) co_return refuse(destination.error());
    if (destination->warning) commands_log()->info("destinazione: {}", *destination->warning);
    const auto dest = destination->dir;
    const Config settings = ctx.settings.current();
    // The batch must have been prepared as a move, the setting must still be on now, and there
    // must be an archive to record it. Otherwise the run is a plain copy, and no original is
    // reported as left behind.
    bool move = batch.move_files && settings.organizer.move_files && ctx.store != nullptr;

    // A move reads its copies back, while it makes them where it can: its
    // originals go only once their copies read back equal.
    const ReadBack read_back = move ? ReadBack::while_copying : ReadBack::none;
    auto copying = [copies, dest, flush = ctx.flush_folder, read_back] {
        return copy_batch_task(copies, dest, flush, read_back);
    };
    auto copied = co_await blocking_job(ctx.runtime, std::move(copying));
    // This is the job itself failing; a file that could not be copied is reported in the outcome
    // instead. No original has been removed at this point.
    if (!copied) {
        commands_log()->error("copia interrotta: {}", copied.error());
        co_return refuse(std::string(pick("Qualcosa è andato storto durante la copia: gli originali sono al sicuro.",
                                          "Something went wrong while copying: the originals are safe.")));
    }
    CopyOutcome outcome = std::move(*copied);
    TidyResult& result = outcome.result;
    // Names that may not survive a power cut are no ground to delete an original.
    const bool move_asked = move;
    // From here `move` says what can really be done, and the operation is recorded as a copy when
    // the names were not flushed; move_asked keeps the request for the report below.
    move = move && outcome.names_durable;
    if (result.copied.empty()) {
        if (!result.failed.empty()) {
            co_return refuse(fill(pick("Nessun file copiato: {}", "No files were copied: {}"), {result.failed.front().reason}));
        }
        co_return refuse(std::string(pick("Nessun file copiato.", "No files were copied.")));
    }

    bool recorded = false;
    if (ctx.store) {
        NewOperation op;
        op.kind = move ? OperationKind::move : OperationKind::copy;
        op.category = edit.category;
        op.dest_dir = dest;
        op.created_dir = outcome.created_dir;
        op.machine = ctx.machine;
        op.documents = build_tidy_documents(batch.items, edit, outcome.files);
        auto recording = [store = ctx.store, op = std::move(op), today = iso_date(local_today())] {
            return store->record_tidy_operation(op, today);
        };
        auto id = co_await blocking_job(ctx.runtime, std::move(recording));
        // Two layers of failure: the job broke off, or the archive refused the record. Either
        // leaves `recorded` false, which keeps the originals and adds the warning about undo.
        if (!id) {
            commands_log()->error("storico interrotto: {}", id.error());
        } else if (!*id) {
            commands_log()->error("storico: {}", id->error().display());
        } else {
            commands_log()->info("operazione {} registrata", **id);
            recorded = true;
        }
    }

    // Removal waits for the record, so no original disappears without the history knowing where
    // its copy went.
    if (move && recorded) {
        auto removing = [files = outcome.files, dest] { return remove_originals_task(files, dest); };
        auto left = co_await blocking_job(ctx.runtime, std::move(removing));
        if (left) {
            result.not_moved = std::move(*left);
        } else {
            // How far the removal got is not known here, hence a reason that sends the user to
            // look at the source folder.
            commands_log()->error("spostamento interrotto: {}", left.error());
            result.not_moved = originals_left_problems(
                outcome.files, std::string(pick("qualcosa è andato storto: controlla la cartella di partenza",
                                                "something went wrong: check the source folder")));
        }
        result.moved = true;
    } else if (move) {
        result.not_moved = originals_left_problems(
            outcome.files,
            std::string(pick("registrazione nello storico non riuscita", "it couldn't be recorded in the history")));
    } else if (move_asked) {
        result.not_moved = originals_left_problems(
            outcome.files, std::string(pick("la cartella di destinazione non è stata scritta sul disco",
                                            "the destination folder couldn't be written to the disk")));
    }
    commands_log()->info("riordino ({}) in {}: {} pubblicati, {} non riusciti, {} originali rimasti",
                         result.moved ? "move" : "copy", result.destination_dir, result.copied.size(), result.failed.size(),
                         result.not_moved.size());
    // `batch` refers into the slot, so this must follow its last use. The lock goes before the
    // folder is opened, which needs nothing of the batch.
    slot.reset();
    hold.release();

    auto opening = [open = ctx.neighbours.open_folder, dest] { return open(dest); };
    auto opened = co_await blocking_job(ctx.runtime, std::move(opening));
    // Opening can fail in the job or in the opener; both count as not shown, and the bubble then
    // gives the full path. The tidy-up itself still succeeds.
    const bool shown = opened && *opened;
    if (!shown) {
        commands_log()->warn("apertura cartella {}: {}", result.destination_dir, opened ? opened->error() : opened.error());
    }
    say_outcome(ctx, result, recorded, edit.category, shown);
    ctx.neighbours.refresh_undo_item();
    co_return std::move(result);
}

}  // namespace norvik::organizer
