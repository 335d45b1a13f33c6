/*
 * Takes back the last tidy-up recorded in the archive and tells the user how it went. undo_last
 * serves a caller that names the operation, undo_last_from_menu asks the user first; both end in
 * undo_operation, which does the file work as a blocking job, marks the archive, then refreshes
 * the menu item and lets the pet speak. The undo lock has to cover both the reading of the last
 * operation and its undoing, or two undos could act on the same one. The question is asked outside
 * the lock, so the menu path reads the archive again once it holds it.
 */
#include "organizer/undo/undo.h"

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "organizer/blocking_job.h"
#include "organizer/document_places.h"
#include "organizer/loggers.h"
#include "organizer/naming/safe_names.h"
#include "organizer/run/originals.h"
#include "organizer/tidy_context.h"
#include "store/call_archive.h"

namespace norvik::organizer {
namespace {

std::string nothing_to_undo() { return std::string(pick("Non c'è niente da annullare.", "There's nothing to undo.")); }
std::string other_computer() {
    return std::string(pick("L'ho fatto su un altro computer: da qui non posso annullarlo.",
                            "I did that on another computer: I can't undo it from here."));
}

// A portable run leaves nothing in the computer's Trash, and a demo run
// nothing in the user's: their copies are deleted where they lie.
CopyRemoval removal_of(const TidyContext& ctx) {
    return ctx.portable_folder || ctx.places().demo_folder ? CopyRemoval::Delete : CopyRemoval::Trash;
}

// Two layers to test in order: the outer one fails when the archive can't be read, the inner one
// is empty when it was read but gave no operation.
asio::awaitable<std::expected<std::optional<Operation>, std::string>> read_last(TidyContext& ctx) {
    co_return co_await call_archive(ctx.runtime, ctx.store, [](Store& s) { return s.last_operation(); });
}

// Goes by the first byte alone: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. Anything below 0xC0
// stands by itself, a stray continuation byte included, so malformed text is split without being
// rejected.
std::vector<std::string> utf8_chars(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        // A sequence cut off at the end takes just the bytes that are left, so the step never
        // passes the end of the text.
        n = std::min(n, text.size() - i);
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

nlohmann::ordered_json undo_report_to_json(const UndoReport& r) {
    // Started as an array, so an empty list is written as [] and not as null. Each rename goes in
    // as a two-item array, wanted name first.
    auto renamed = nlohmann::ordered_json::array();
    for (const auto& [from, to] : r.renamed) renamed.push_back({from, to});
    auto kept = nlohmann::ordered_json::array();
    for (const auto& k : r.kept) kept.push_back(file_problem_to_json(k));
    return nlohmann::ordered_json{{"restored", r.restored}, {"renamed", renamed}, {"removed", r.removed}, {"kept", kept}};
}

// Cuts in the middle so that the beginning and the extension stay visible, counting UTF-8
// characters, not bytes. A 60-character name ending in ".pdf" with limit 40: the tail is 3 + 1 + 4
// = 8, the head 40 - 8 - 1 = 31, and the ellipsis makes 40.
std::string short_display_name(std::string_view text, std::size_t limit) {
    const auto chars = utf8_chars(text);
    if (chars.size() <= limit) return std::string(text);
    std::size_t tail = 4;
    const std::filesystem::path p{std::string(text)};
    const std::string last = p.filename().native();
    if (!last.empty() && last != "..") {
        // A dot in first place marks a hidden file, not an extension; the tail then stays at 4.
        const auto dot = last.rfind('.');
        if (dot != std::string::npos && dot != 0) {
            const std::size_t e = utf8_chars(std::string_view(last).substr(dot + 1)).size();
            // The dot and extension count for at most 8, so a long ending can't push the tail
            // beyond 12.
            tail = std::min<std::size_t>(e + 1, 8) + 4;
        }
    }
    // With a small limit the tail gets half at most: for limit 10 a tail of 8 becomes 5, leaving 4
    // for the head. It also keeps the tail below chars.size(), so the subtraction in the last loop
    // can't wrap.
    tail = std::min(tail, limit / 2);
    const std::size_t head = limit > tail + 1 ? limit - tail - 1 : 0;
    std::string front;
    for (std::size_t i = 0; i < head; ++i) front += chars[i];
    // Spaces just before the ellipsis go, so the result may be shorter than the limit.
    std::string out(trim_unicode_end(front));
    out += "\xE2\x80\xA6";
    for (std::size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
    return out;
}

// A move can be undone only on the machine that made it; a copy marked on_stick can be undone from
// another one too.
bool undoable_here(const Operation& op, const std::string& machine) {
    if (op.machine == machine) return true;
    return op.kind == OperationKind::copy && op.on_stick;
}

std::string undo_summary(const RestoreOutcome& o, bool archive_failed) {
    const bool it = current_language() == Language::it;
    std::vector<std::string> parts;
    const auto r = o.removed.size();
    const auto s = o.restored.size();
    if (r == 1) parts.emplace_back(pick("ho tolto la copia", "I removed the copy"));
    if (r > 1) parts.push_back(fill(pick("ho tolto {} copie", "I removed {} copies"), {std::to_string(r)}));
    if (s == 1) parts.emplace_back(pick("ho rimesso un file al suo posto", "I put a file back where it was"));
    if (s > 1) parts.push_back(fill(pick("ho rimesso {} file al loro posto", "I put {} files back where they were"),
                                    {std::to_string(s)}));
    std::string done;
    // There are two parts at most, copies removed and files put back, so a single "and" is enough.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) done += it ? " e " : " and ";
        done += parts[i];
    }
    const auto k = o.kept.size();
    std::string text;
    if (k == 0) {
        // Reached with no removed, restored or kept file, as when the operation has no documents.
        text = done.empty() ? std::string(pick("Fatto: non c'era più niente da togliere.", "Done: there was nothing left to remove."))
                            : fill(pick("Fatto: {}.", "Done: {}."), {done});
    } else if (k == 1) {
        text = done.empty() ? fill(pick("Non ho tolto niente. {}: {}", "I didn't remove anything. {}: {}"),
                                   {o.kept[0].name, o.kept[0].reason})
                            : fill(pick("Fatto a metà: {}. {}: {}", "Half done: {}. {}: {}"),
                                   {done, o.kept[0].name, o.kept[0].reason});
    } else {
        text = done.empty()
                   ? fill(pick("Non ho tolto niente: {} file li ho lasciati dove sono (guarda lo storico).",
                               "I didn't remove anything: I left {} files where they are (check the history)."),
                          {std::to_string(k)})
                   : fill(pick("Fatto a metà: {}, ma {} file li ho lasciati dove sono.",
                               "Half done: {}, but I left {} files where they are."),
                          {done, std::to_string(k)});
    }
    // Added after any of the sentences above: a single rename shows both names, several show only
    // their number.
    if (o.renamed.size() == 1) {
        text += fill(pick(" {} c'era già: il tuo è tornato come {}.", " {} was already there: yours came back as {}."),
                     {short_display_name(o.renamed[0].first, 40), short_display_name(o.renamed[0].second, 40)});
    } else if (o.renamed.size() > 1) {
        text += fill(pick(" {} file sono tornati con un nome nuovo: i loro nomi erano già occupati.",
                          " {} files came back with a new name: their names were already taken."),
                     {std::to_string(o.renamed.size())});
    }
    if (archive_failed) text += pick(" Però non sono riuscita ad aggiornare lo storico.", " But I couldn't update the history.");
    return text;
}

// The caller must hold the undo lock and have checked undoable_here: neither is tested here. An
// error is returned without the pet saying it, while a finished undo is announced here, even if
// files were kept.
asio::awaitable<std::expected<UndoReport, std::string>> undo_operation(TidyContext& ctx, const Operation& op) {
    const CopyRemoval mode = removal_of(ctx);
    std::vector<UndoDocument> documents;
    for (const auto& d : op.documents) documents.push_back({d.id, d.source_path, d.path, d.sha256, d.size});
    commands_log()->info("annullo l'operazione {} ({}, {} file, {})", op.id, operation_kind_key(op.kind), documents.size(),
                         mode == CopyRemoval::Delete ? "Delete" : "Trash");
    // The job owns copies of all it uses and refers to neither op nor ctx. The drive table is read
    // inside it, so it shows the drives as they are when the work starts.
    auto work = [folder = op.dest_dir, documents, created = op.created_dir, move = op.kind == OperationKind::move, mode] {
        return restore_files_task(folder, documents, created, move, mode, current_drive_table());
    };
    auto restored = co_await blocking_job(ctx.runtime, std::move(work));
    // The job itself broke off, so there is no outcome to record: the archive is not marked, and
    // the caller gets the error text.
    if (!restored) {
        commands_log()->error("annullamento interrotto: {}", restored.error());
        co_return std::unexpected(std::string(pick("Qualcosa è andato storto mentre annullavo: i file che restano sono al sicuro.",
                                                   "Something went wrong while undoing: the remaining files are safe.")));
    }
    const RestoreOutcome& outcome = *restored;
    for (const auto& k : outcome.kept) commands_log()->info("annullamento: tengo {}: {}", k.name, k.reason);
    // One document that may succeed later, such as a file in use, makes close false, while those
    // already dealt with are still passed as leaving.
    auto marking = [id = op.id, leaving = outcome.leaving, close = !outcome.retry](Store& s) {
        return s.mark_operation_undone(id, close, leaving);
    };
    const auto marked = co_await call_archive(ctx.runtime, ctx.store, std::move(marking));
    // The files have already changed, so a failed update does not turn the undo into an error: it
    // is logged, and the summary says so.
    if (!marked) commands_log()->error("storico dopo l'annullamento: {}", marked.error());
    // Comes after the marking, so the item can reflect the archive's new state.
    ctx.neighbours.refresh_undo_item();
    const bool clean = outcome.kept.empty();
    ctx.pet.play_for(clean ? PetAnim::happy : PetAnim::confused, 3000);
    ctx.pet.notify(undo_summary(outcome, !marked), clean ? BubbleMood::success : BubbleMood::info, 7000, std::nullopt);
    co_return UndoReport{outcome.restored, outcome.renamed, outcome.removed, outcome.kept};
}

asio::awaitable<std::expected<UndoReport, std::string>> undo_last(TidyContext& ctx, std::int64_t operation_id) {
    // Taken before the read and held in the coroutine's frame to its end: a second undo waits,
    // then reads the archive as this one left it.
    auto guard = co_await ctx.undo_lock.lock();
    auto last = co_await read_last(ctx);
    if (!last) co_return std::unexpected(last.error());
    if (!*last) co_return std::unexpected(nothing_to_undo());
    const Operation& op = **last;
    // The caller names the operation it was showing. If another became the last one since then,
    // going on would undo a tidy-up the user did not choose.
    if (op.id != operation_id) {
        co_return std::unexpected(std::string(pick("Questo non è più l'ultimo riordino: ricarica lo storico.",
                                                   "This is no longer the last tidy-up: reload the history.")));
    }
    if (!undoable_here(op, ctx.machine)) co_return std::unexpected(other_computer());
    co_return co_await undo_operation(ctx, op);
}

// Errors and refusals go to the pet here, as there is no caller to return them to. The first read
// only serves to word the question; the second one decides.
asio::awaitable<void> undo_last_from_menu(TidyContext& ctx) {
    auto first = co_await read_last(ctx);
    if (!first) {
        ctx.pet.error(first.error());
        co_return;
    }
    if (!*first) {
        ctx.pet.say(nothing_to_undo(), BubbleMood::info, 4000, std::nullopt);
        co_return;
    }
    const Operation& op = **first;
    if (!undoable_here(op, ctx.machine)) {
        ctx.pet.say(other_computer(), BubbleMood::info, 6000, std::nullopt);
        co_return;
    }
    const auto n = op.documents.size();
    const std::string count = n == 1 ? std::string("1 file") : fill(pick("{} file", "{} files"), {std::to_string(n)});
    const std::string folder = short_display_name(path_for_display(op.dest_dir), 40);
    std::string explanation;
    if (op.kind == OperationKind::move) {
        explanation = pick("Rimetto i file dove erano.", "I'll put the files back where they were.");
    } else if (removal_of(ctx) == CopyRemoval::Trash) {
        explanation = current_language() == Language::it
                          ? std::string("Le copie vanno nel Cestino, gli originali restano dove sono.")
                          : fill("The copies go to the {}, the originals stay where they are.", {std::string(trash_name())});
    } else {
        explanation = pick("Le copie vengono eliminate, gli originali restano dove sono.",
                           "The copies get deleted, the originals stay where they are.");
    }
    AskQuestion question;
    question.id = static_cast<std::uint64_t>(op.id);
    question.text = fill(pick("Annullo il riordino di {} in {}? {}", "Undo the tidy-up of {} in {}? {}"),
                         {count, folder, explanation});
    question.actions = {{"yes", std::string(pick("Annulla riordino", "Undo tidy-up"))}, {"no", "No"}};
    const std::int64_t asked = op.id;
    auto answer = co_await ctx.neighbours.ask_question(std::move(question));
    // The question could not be shown, which is not the same as a "no": the pet points to the
    // other way to undo.
    if (!answer) {
        commands_log()->warn("domanda dell'annullamento: {}", answer.error());
        ctx.pet.play_for(PetAnim::confused, 4000);
        ctx.pet.error_sound();
        ctx.pet.say(std::string(pick("Non riesco a mostrarti la domanda: puoi annullare dallo Storico, nelle Impostazioni.",
                                     "I can't show you the question: you can undo from History, in Settings.")),
                    BubbleMood::error, 6000, std::nullopt);
        co_return;
    }
    // Only "yes" goes on; an empty answer counts as a refusal, without a word from the pet.
    if (!*answer || **answer != "yes") co_return;
    // Not taken earlier, so a question left open does not hold up an undo started elsewhere.
    auto guard = co_await ctx.undo_lock.lock();
    auto again = co_await read_last(ctx);
    if (!again) {
        ctx.pet.error(again.error());
        co_return;
    }
    // The archive may have changed while the question was open. The same id means the operation
    // already checked with undoable_here, so that test is not repeated.
    if (!*again || (*again)->id != asked) {
        ctx.pet.say(std::string(pick("Nel frattempo è cambiato qualcosa: non ho annullato niente.",
                                     "Something changed in the meantime: I didn't undo anything.")),
                    BubbleMood::info, 5000, std::nullopt);
        co_return;
    }
    auto done = co_await undo_operation(ctx, **again);
    // A success was already announced inside undo_operation; only the error text is left to say.
    if (!done) ctx.pet.error(done.error());
}

}  // namespace norvik::organizer
