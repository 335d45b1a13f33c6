// The answer task's branches for writing help, archive searches, reminders,
// notes, spending totals and questions about the attached document.
#include <charconv>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chat/answer_task.h"
#include "chat/chat_app.h"
#include "chat/chat_events.h"
#include "chat/conversation/archive_cards.h"
#include "chat/conversation/archive_query.h"
#include "chat/conversation/chat_prompt.h"
#include "chat/conversation/chat_replies.h"
#include "chat/conversation/document_prompt.h"
#include "chat/conversation/spending_reply.h"
#include "chat/intent/model/model_requests.h"
#include "chat/loggers.h"
#include "chat/stream_answer.h"
#include "chat/thread_job.h"
#include "chat/write/writing_help.h"
#include "core/language.h"
#include "core/local_date.h"
#include "core/unicode_text.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "llm/requests.h"
#include "search/search_words.h"
#include "store/call_archive.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr BiText kDateNotUnderstood{"Non ho capito la data: prova con «ricordami il 13 ottobre alle 9 di …».",
                                    "I didn't get the date: try “remind me on October 13 at 9 to …”."};
constexpr BiText kDragHere{"Trascinami il documento qui sulla barra e te lo riassumo.",
                           "Drag the document here onto the bar and I'll summarize it."};


// A tidied file still where it was put: a regular file, not a link.
bool still_in_place(const fs::path& path) {
    // symlink_status looks at the path itself and doesn't follow a link, so a link to a regular
    // file answers false. A missing file or a failed lookup gives another type through the error
    // code, so it answers false as well instead of throwing.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Runs one search through call_archive. A failed search is logged and becomes empty hits, so
// callers can't tell it from a search without matches and carry on with their next step.
asio::awaitable<ArchiveHits> search_archive_for_chat(ChatApp& app, const ArchiveQuery& query) {
    std::optional<std::int32_t> year;
    if (query.year) year = static_cast<std::int32_t>(*query.year);
    // Lambdas are named before a co_await: GCC 12 destroys a capturing
    // temporary inside a co_await expression twice.
    auto search = [fts = query.fts, year, month = query.month, machine = app.machine](Store& s) {
        return s.search_archive(fts, year, month, machine);
    };
    auto hits = co_await call_archive(app.runtime, app.store, std::move(search));
    if (!hits) {
        chat_log()->warn("chat: ricerca nell'archivio: {}", hits.error());
        co_return ArchiveHits{};
    }
    co_return std::move(*hits);
}

// The model's keywords searched with the first query's dates; none when it gives nothing.
asio::awaitable<ArchiveHits> keyword_fallback(ChatApp& app, const ArchiveQuery& first, const std::string& question) {
    // This path costs a model call, so search_branch takes it only after the plain search came
    // back empty. A failed call, an unreadable reply and keywords that make no query each end in
    // empty hits, the first two with a warning.
    const auto reply = co_await llm_complete(app.llm, ask_model_for_keywords(question));
    if (!reply) {
        chat_log()->warn("chat: parole chiave dal modello: {}", reply.error().display());
        co_return ArchiveHits{};
    }
    const auto words = parse_model_keywords(*reply);
    if (!words) {
        chat_log()->warn("chat: parole chiave dal modello: {}", words.error().display());
        co_return ArchiveHits{};
    }
    const auto fts = search::fts_or_query(*words);
    if (!fts) co_return ArchiveHits{};
    // Only the full-text part is replaced; a question about March keeps its month even when the
    // model proposes quite different words.
    ArchiveQuery second{*fts, first.words, first.year, first.month};
    co_return co_await search_archive_for_chat(app, second);
}

// The hits whose files are still in place; documents of another computer are
// kept unchecked. Bounded at 5 s: a late or failed check keeps nothing.
asio::awaitable<std::vector<StoredDocument>> documents_in_place(std::vector<StoredDocument> documents) {
    // The list is captured by copy, so a check still running after the wait gave up reads its own
    // data and not this coroutine's, which may be gone by then.
    auto job = start_thread_job([documents]() {
        std::vector<StoredDocument> kept;
        for (const StoredDocument& d : documents) {
            if (d.other_machine || still_in_place(d.path)) kept.push_back(d);
        }
        return kept;
    });
    if (!co_await wait_thread_job(*job, 5s)) co_return std::vector<StoredDocument>{};
    // The job's failure and value are shared with its thread, so they are read under its mutex.
    // The failure is tested first because the value is dereferenced without a further check.
    std::lock_guard lock(job->mutex);
    if (job->failure) {
        chat_log()->error("chat: lavoro su disco: {}", *job->failure);
        co_return std::vector<StoredDocument>{};
    }
    co_return std::move(*job->value);
}

std::string today_text() { return iso_date(local_now().date); }

// Counts days from 1970-01-01 and turns them into seconds: 1970-01-03 is day 2, so 172800. No time
// zone is applied, so the result only compares with other values built the same way.
std::int64_t day_seconds(const Date& d) {
    return static_cast<std::int64_t>(std::chrono::sys_days(d).time_since_epoch().count()) * 86400;
}

// A stored local timestamp "%Y-%m-%d %H:%M:%S" as seconds on the local clock's count.
std::optional<std::int64_t> local_seconds(std::string_view stamp) {
    // Nineteen characters cover the date and the time, so the fixed offsets below stay inside the
    // text. Anything after them is ignored.
    if (stamp.size() < 19) return std::nullopt;
    const auto date = parse_iso_date(stamp.substr(0, 10));
    if (!date) return std::nullopt;
    std::int64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // Hours, minutes and seconds start at offsets 11, 14 and 17. Each must use up both of its
        // characters, so "9:" in place of "09" is refused.
        const char* first = stamp.data() + 11 + i * 3;
        if (std::from_chars(first, first + 2, parts[i]).ptr != first + 2) return std::nullopt;
    }
    // For a stamp ending in 14:05:09 the time adds 50400 + 300 + 9 = 50709 seconds to the day's
    // own.
    return day_seconds(*date) + parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// The present moment on the same count as local_seconds, so that the two can be subtracted. Mixing
// either with a UTC time would be off by the zone's offset.
std::int64_t local_seconds_now() {
    const LocalDateTime now = local_now();
    return day_seconds(now.date) + std::chrono::duration_cast<std::chrono::seconds>(now.since_midnight).count();
}

}  // namespace

// Each path ends in an error text, so a branch that finds no model can return this result as it
// is. A value from start_model_download is the text of its failure; without one the reply depends
// on the machine's memory and the low-memory setting.
asio::awaitable<TurnOutcome> missing_brain(ChatApp& app) {
    const bool allow_low_ram = app.settings().hardware.allow_low_ram;
    // A demo run downloads nothing: it says what still works instead.
    if (app.models_read_only && memory_allows_model(app.total_ram, allow_low_ram)) {
        co_return std::unexpected(std::string(demo_without_model_text()));
    }
    if (auto failed = co_await app.start_model_download()) co_return std::unexpected(std::move(*failed));
    co_return std::unexpected(brain_missing_reply(app.total_ram, allow_low_ram));
}

asio::awaitable<TurnOutcome> writing_branch(TurnContext& t, WritingRequest request) {
    ChatApp& app = t.app;
    std::string text(trim_unicode(request.text));
    // Without text of its own the request applies to the last text written in this chat, so a
    // follow-up such as "make it shorter" has something to work on. If there is none either, the
    // user gets a hint and the model isn't needed.
    if (text.empty()) {
        text = app.state.with([](ChatStateData& d) { return d.last_written_text.value_or(""); });
    }
    if (text.empty()) co_return std::string(writing_hint(request.kind));
    if (!app.model_ready()) co_return co_await missing_brain(app);
    const Config config = app.settings();
    // The text may be clipped before it goes to the model; the cut flag is kept so that the reply
    // can say so at the end.
    const auto [clipped, cut] = clip_writing_text(text);
    auto result = co_await stream_chat_answer(app, t.turn, nullptr,
                                              writing_request_body(request, clipped, config.chat.max_tokens));
    Reply reply = brain_error_reply(result);
    if (!reply) co_return std::unexpected(reply.error());
    // The reply becomes the text for the next writing request. It is stored, and offered for
    // copying, before the note about a long text is added, so the note ends up in neither.
    app.state.with([&](ChatStateData& d) { d.last_written_text = *reply; });
    t.extras.copy = *reply;
    std::optional<std::string> note;
    if (cut) note = std::string(long_text_note());
    co_return append_reply_note(app, t.turn, *reply, note);
}

// Looks in the archive first, unless the user asked for the PC. Hits are answered with cards and a
// sentence, from the model when possible. Without hits an archive question ends with an
// explanation, and the others go on to the PC search with a note on what the archive gave.
asio::awaitable<TurnOutcome> search_branch(TurnContext& t, SearchPlace place) {
    ChatApp& app = t.app;
    const bool archive_searched = app.store && place != SearchPlace::Pc;
    std::optional<ArchiveQuery> query;
    ArchiveHits hits;
    bool dropped_all = false;
    if (archive_searched) {
        query = archive_query_terms(t.question);
        if (query) {
            hits = co_await search_archive_for_chat(app, *query);
            // The model is asked for other words only if the first search had words and found
            // neither documents nor notes. With an empty full-text query there are no words to
            // replace, so the extra call is skipped.
            if (hits.documents.empty() && hits.notes.empty() && !query->fts.empty() && app.model_ready()) {
                hits = co_await keyword_fallback(app, *query, t.question);
            }
            if (!hits.documents.empty()) {
                // The count is taken before the list is moved away. It lets the replies below tell
                // a document that was tidied and has since gone from one that was never found. A
                // check that runs late also empties the list and so counts as gone.
                const std::size_t found = hits.documents.size();
                hits.documents = co_await documents_in_place(std::move(hits.documents));
                dropped_all = found > 0 && hits.documents.empty();
            }
        }
    }
    // Notes have no file to check, so they can still give an answer after the documents were
    // dropped.
    if (!hits.documents.empty() || !hits.notes.empty()) {
        ChatResults cards{t.turn, {}, false, std::nullopt};
        for (const StoredDocument& d : hits.documents) cards.hits.push_back(document_card(d));
        // The cards go out before the model starts, so the documents are on screen even if its
        // answer is slow or fails.
        emit_chat_results(app.windows, cards);
        // This sentence needs no model. It is the answer when only notes were found or no model is
        // ready, and the fallback when the stream fails, comes back empty or cites no document.
        const std::string summary = archive_fixed_summary(hits.documents, hits.notes);
        if (hits.documents.empty() || !app.model_ready()) co_return summary;

        CiteFilter filter;
        // The filter knows just the documents that were found, each id with its file name, so a
        // citation can be matched to one of the cards.
        for (const StoredDocument& d : hits.documents) filter.labels.emplace(d.id, d.dest_name);
        const auto result = co_await stream_chat_answer(
            app, t.turn, &filter, archive_answer_body(app.settings(), hits.documents, hits.notes, t.question));
        if (!result) {
            chat_log()->warn("chat: risposta sui documenti: {}", result.error().display());
            co_return summary;
        }
        const std::string_view answer = trim_unicode(*result);
        // An answer that cites none of the found documents has nothing to tie it to the archive,
        // so the fixed sentence replaces it.
        if (answer.empty() || filter.cited.empty()) {
            chat_log()->info("chat: risposta sui documenti senza citazioni valide: frase fissa");
            co_return summary;
        }
        co_return std::string(answer);
    }

    const BiText moved{"L'avevo riordinato, ma non è più dove l'avevo messo: forse l'hai spostato o cancellato.",
                       "I had tidied it up, but it's no longer where I put it: maybe you moved or deleted it."};
    // A question about the archive ends in this block and never reaches the PC search. The order
    // matters: a closed archive also leaves the query empty, so it must be tested before the user
    // is asked for better words.
    if (place == SearchPlace::Archive) {
        if (!app.store) {
            co_return std::unexpected(std::string(
                pick("Il mio archivio non si è aperto: riavviami e riprova.", "My archive didn't open: restart me and try again.")));
        }
        if (!query) {
            co_return std::string(pick("Dimmi cosa cerchi: un tipo di documento, un mittente o un mese.",
                                       "Tell me what you're looking for: a type of document, a sender or a month."));
        }
        if (dropped_all) co_return std::string(moved.pick());
        co_return std::string(pick("Tra i documenti che ho riordinato non trovo niente: prova con altre parole.",
                                   "I can't find anything among the documents I tidied up: try other words."));
    }
    // The note stays empty when the archive wasn't searched or the question gave no terms, since
    // "not among the tidied documents" would then claim a search that didn't happen.
    std::optional<std::string> note;
    if (dropped_all) {
        note = std::string(moved.pick());
    } else if (archive_searched && query) {
        note = std::string(pick("Tra i documenti riordinati non c'è.", "It's not among the tidied documents."));
    }
    co_return co_await search_pc_for_chat(app, std::move(note), t.question, t.turn);
}

asio::awaitable<TurnOutcome> reminder_branch(TurnContext& t) {
    ChatApp& app = t.app;
    const LocalDateTime now = local_now();
    // The written rules come first and need no model. The model is tried only on NotUnderstood; a
    // past date or a missing task found by the rules goes straight to its own reply below.
    ReminderOutcome outcome = parse_reminder_request(t.question, now);
    if (std::holds_alternative<NotUnderstood>(outcome)) {
        if (!app.model_ready()) co_return std::unexpected(std::string(kDateNotUnderstood.pick()));
        outcome = co_await reminder_from_model(app.llm, t.question, now);
    }
    // Tested again because the model's outcome may be NotUnderstood too.
    if (std::holds_alternative<NotUnderstood>(outcome)) co_return std::unexpected(std::string(kDateNotUnderstood.pick()));
    if (const auto* problem = std::get_if<IntentError>(&outcome)) {
        // Each case returns, so a known problem never reaches the std::get below, which throws
        // unless the outcome holds a request.
        switch (problem->kind) {
        case IntentError::Kind::InvalidReply:
            chat_log()->warn("chat: promemoria: {}", problem->display());
            co_return std::unexpected(std::string(kDateNotUnderstood.pick()));
        case IntentError::Kind::PastDate:
            co_return std::unexpected(std::string(pick("Quel momento è già passato: dimmi un giorno o un'ora da adesso in poi.",
                                                       "That time has already passed: tell me a day or a time from now on.")));
        case IntentError::Kind::NothingToDo:
            co_return std::unexpected(std::string(pick("Cosa devo ricordarti? Prova con «ricordami domani alle 9 di chiamare Ferlini».",
                                                       "What should I remind you of? Try “remind me tomorrow at 9 to call Ferlini”.")));
        case IntentError::Kind::Recurring:
            co_return std::unexpected(std::string(pick("I promemoria che si ripetono non li so ancora fare: dimmi un giorno solo e lo segno.",
                                                       "I don't do repeating reminders yet: tell me a single day and I'll set it.")));
        }
    }
    const ReminderRequest request = std::get<ReminderRequest>(outcome);
    std::optional<std::string> time;
    // Both parts are padded to two digits, so 9 and 5 become "09:05". A request without an hour
    // leaves the time unset instead of storing midnight.
    if (request.time) time = fmt::format("{:02}:{:02}", request.time->hour, request.time->minute);
    auto insert = [date = iso_date(request.date), time, text = request.text](Store& s) {
        return s.insert_reminder(date, time, text, ReminderOrigin::chat);
    };
    const auto id = co_await call_archive(app.runtime, app.store, std::move(insert));
    if (!id) co_return std::unexpected(id.error());
    // The card is remembered as undoable before it is shown, so it is already on the list when the
    // user can first act on it. Nothing is remembered or shown if the insert failed.
    app.state.with([&](ChatStateData& d) { remember_chat_card(d.undoable_cards, search::HitKind::Reminder, *id); });
    emit_chat_results(app.windows, ChatResults{t.turn, {reminder_card(*id, request)}, false, std::nullopt});
    co_return reminder_confirmation(request);
}

// Saves the text as a note and answers with its card. The card is built from the text at hand and
// today's local date, not read back from the store; only the id comes from there.
asio::awaitable<TurnOutcome> note_branch(TurnContext& t, std::string text) {
    ChatApp& app = t.app;
    auto insert = [text](Store& s) { return s.insert_note(text); };
    const auto id = co_await call_archive(app.runtime, app.store, std::move(insert));
    if (!id) co_return std::unexpected(id.error());
    app.state.with([&](ChatStateData& d) { remember_chat_card(d.undoable_cards, search::HitKind::Note, *id); });
    emit_chat_results(app.windows, ChatResults{t.turn, {note_card(*id, text, today_text())}, false, std::nullopt});
    co_return std::string(pick("Annotato.", "Noted."));
}

asio::awaitable<TurnOutcome> spending_branch(TurnContext& t) {
    ChatApp& app = t.app;
    const auto query = spending_query(t.question, local_now().date);
    // A question the rules can't turn into a query gets the help text as a normal answer, not as
    // an error.
    if (!query) co_return std::string(spending_help_text());
    struct Found {
        AmountSum sum;
        std::vector<StoredDocument> documents;
    };
    std::optional<std::string> fts;
    if (!query->fts.empty()) fts = query->fts;
    // The sum and its documents are read in one store call. A lookup that fails makes the whole
    // call fail, while an id without a document is skipped, so the list may be shorter than the
    // sum's own count.
    auto sum = [fts, year = query->year, month = query->month, machine = app.machine](Store& s) -> StoreResult<Found> {
            auto amounts = s.sum_amounts(fts, year, month);
            if (!amounts) return std::unexpected(amounts.error());
            Found f{std::move(*amounts), {}};
            for (const std::int64_t id : f.sum.document_ids) {
                auto doc = s.document_by_id(id, machine);
                if (!doc) return std::unexpected(doc.error());
                if (*doc) f.documents.push_back(std::move(**doc));
            }
            return f;
        };
    const auto found = co_await call_archive(app.runtime, app.store, std::move(sum));
    if (!found) co_return std::unexpected(found.error());
    SpendingTotal total{found->sum.total_cents, found->sum.count, 0};
    if (!found->documents.empty()) {
        ChatResults cards{t.turn, {}, false, std::nullopt};
        // At most 20 cards are shown, but the check below covers the whole list: with 35
        // documents, 20 get a card and 35 are looked up on disk.
        for (std::size_t i = 0; i < found->documents.size() && i < 20; ++i) {
            cards.hits.push_back(document_card(found->documents[i]));
        }
        emit_chat_results(app.windows, cards);
        auto job = start_thread_job([docs = found->documents]() {
            std::int64_t missing = 0;
            for (const StoredDocument& d : docs) {
                if (!d.other_machine && !still_in_place(d.path)) ++missing;
            }
            return missing;
        });
        // A late or failed check counts nothing as missing.
        if (co_await wait_thread_job(*job, 4s)) {
            std::lock_guard lock(job->mutex);
            // A job that failed leaves no value, and the count then stays 0. The total itself
            // comes from the archive and doesn't depend on this check.
            if (job->value) total.missing = *job->value;
        }
    }
    co_return spending_answer(*query, total);
}

// With a document in the chat the model answers from its text. Without one, the last tidy-up
// stands in: if recent enough, its documents are shown with their stored summaries, which needs no
// model, and otherwise the user is asked to drag a document in.
asio::awaitable<TurnOutcome> document_branch(TurnContext& t, DocumentQuestion question) {
    ChatApp& app = t.app;
    const std::optional<ChatDocument> document = app.state.with([](ChatStateData& d) { return d.document; });
    if (!document) {
        if (!app.store) co_return std::string(kDragHere.pick());
        auto read_last = [](Store& s) { return s.last_operation(); };
        const auto last = co_await call_archive(app.runtime, app.store, read_last);
        if (!last) {
            chat_log()->warn("chat: ultimo riordino: {}", last.error());
            co_return std::string(kDragHere.pick());
        }
        const auto& op = *last;
        // Two different absences end here: no tidy-up so far, and one without documents. A failed
        // read was handled above, because it also leaves a warning.
        if (!op || op->documents.empty()) co_return std::string(kDragHere.pick());
        const auto made = local_seconds(op->created_at);
        // The tidy-up counts for 7200 seconds, two hours. One made at 10:00:00 still answers at
        // 12:00:00 and no longer at 12:00:01. A stamp that can't be read is treated as too old.
        if (!made || local_seconds_now() - *made > 7200) co_return std::string(kDragHere.pick());
        ChatResults cards{t.turn, {}, false, std::nullopt};
        std::vector<std::string> lines;
        // At most three documents are listed, each with a card and one line, so the cards and the
        // lines stay in the same order.
        for (std::size_t i = 0; i < op->documents.size() && i < 3; ++i) {
            const StoredDocument& d = op->documents[i];
            cards.hits.push_back(document_card(d));
            const std::string_view summary = trim_unicode(d.summary);
            // The pattern depends on the language chosen at run time, so fmt can't check it while
            // compiling. Both translations must keep the same number of placeholders, or
            // formatting throws.
            lines.push_back(summary.empty()
                                ? fmt::format(fmt::runtime(pick("«{}»: non ne ho un riassunto.", "“{}”: I don't have a summary of it.")),
                                              d.dest_name)
                                : fmt::format(fmt::runtime(pick("«{}»: {}", "“{}”: {}")), d.dest_name, summary));
        }
        emit_chat_results(app.windows, cards);
        co_return fmt::format("{}", fmt::join(lines, "\n"));
    }
    if (!app.model_ready()) co_return co_await missing_brain(app);
    const Config config = app.settings();
    std::size_t budget = kDocumentBudget;
    // The budget is captured by reference, so calling this again after it changes builds a shorter
    // prompt from the same document and question.
    const auto request = [&] {
        return document_prompt(DocumentRequest{config.chat.personality, *document, question, t.question,
                                               document_answer_tokens(config.chat.max_tokens, question), budget});
    };
    auto result = co_await stream_chat_answer(app, t.turn, nullptr, request());
    // Only a prompt too long for the context is tried again, once and with half the characters; a
    // budget of 12000 would become 6000. Other errors, and a second overflow, go to the error
    // reply below.
    if (!result && is_context_overflow(result.error())) {
        budget /= 2;
        chat_log()->warn("chat: documento oltre il contesto, riprovo con {} caratteri", budget);
        result = co_await stream_chat_answer(app, t.turn, nullptr, request());
    }
    Reply reply = brain_error_reply(result);
    if (!reply) co_return std::unexpected(reply.error());
    if (question.kind == DocumentQuestion::Kind::Translate || question.kind == DocumentQuestion::Kind::Question) {
        t.extras.copy = *reply;
    }
    // The note gets the budget of the last attempt, so after a retry it describes the halved
    // reading and not the first one.
    co_return append_reply_note(app, t.turn, *reply, document_read_note(*document, budget));
}

}  // namespace norvik::chat
