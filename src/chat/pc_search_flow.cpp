// The search of the PC's folders for the chat: the words and the type filter,
// the folders to search, the walk on a thread of its own with its stop flag in
// the chat state, cards while and after it searches, and the answer.
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chat/answer_task.h"
#include "chat/chat_app.h"
#include "chat/chat_events.h"
#include "chat/conversation/pc_search_terms.h"
#include "chat/loggers.h"
#include "chat/thread_job.h"
#include "core/language.h"
#include "search/files/folder_walk.h"
#include "search/files/outcome_texts.h"
#include "search/files/search_roots.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checked before a search starts, so that walks hanging on a dead drive cannot pile up threads
// without limit.
constexpr std::uint32_t kMaxStrandedWalks = 2;

// Puts the caller's note in front of the answer, separated by a space.
std::string with_note(const std::optional<std::string>& note, std::string_view answer) {
    return note ? fmt::format("{} {}", *note, answer) : std::string(answer);
}

std::string_view not_responding() {
    return pick("Le cartelle in cui cerco non rispondono: forse un disco è scollegato. Riprova tra poco.",
                "The folders I search aren't responding: maybe a disk is disconnected. Try again in a moment.");
}

std::string stop_log_text(const std::optional<search::SearchStop>& stop) {
    return stop ? fmt::format("Some({})", search::search_stop_name(*stop)) : std::string("None");
}

}  // namespace

// Runs one search from the words to the final cards. Problems the user can act on come back as
// ordinary answers with the note in front; only a walk that threw returns an error. The stop flag
// stays in the chat state just while the walk is awaited, and every way out after it is placed
// passes take_back_stop_flag.
asio::awaitable<TurnOutcome> search_pc_for_chat(ChatApp& app, std::optional<std::string> note, std::string text,
                                                std::uint64_t turn) {
    const PcSearchTerms terms = pc_search_terms(text);
    if (terms.words.empty()) {
        co_return with_note(note, pick("Dimmi il nome del file, o una parola che c'è dentro.",
                                       "Tell me the file name, or a word that's inside it."));
    }
    // Walks left behind on a hanging drive keep their threads; a third would only hang too.
    if (app.stranded_walks_counter->load() >= kMaxStrandedWalks) co_return with_note(note, not_responding());

    const Config config = app.settings();
    // Finding the roots may itself block on a disconnected drive, so it runs on its own thread.
    // The lambda owns copies of what it needs, because after the 5 s limit this flow returns while
    // the thread may still be running.
    auto roots_job = start_thread_job([search = config.search, portable = app.portable_root, machine = app.machine] {
        return search::pc_search_roots(search, portable, machine);
    });
    if (!co_await wait_thread_job(*roots_job, 5s)) co_return with_note(note, not_responding());
    search::SearchRoots roots;
    {
        std::lock_guard lock(roots_job->mutex);
        // A job that threw has no value, so the failure must be tested before `value` is
        // dereferenced.
        if (roots_job->failure) {
            chat_log()->error("chat: lavoro su disco: {}", *roots_job->failure);
            co_return with_note(note, not_responding());
        }
        roots = std::move(*roots_job->value);
    }
    if (roots.roots.empty()) {
        co_return with_note(note, pick("Su questo computer non trovo cartelle in cui cercare.",
                                       "I can't find any folders to search on this computer."));
    }

    search::WalkRequest request;
    request.roots = roots.roots;
    request.words = terms.words;
    request.extensions = terms.extensions;
    request.limits = search::clamp_walk_limits(config.search);
    // One flag shared by the chat state, the walk and the card sink: setting it from any side is
    // seen by the others.
    request.stop = std::make_shared<std::atomic<bool>>(false);
    // Shared with the walk so that its hits can still be collected if the walk itself has to be
    // given up.
    request.found_so_far = std::make_shared<search::FoundSoFar>();
    request.turn = turn;
    request.pdf_folder = app.pdf_folder;
    const StopFlag stop = request.stop;
    place_stop_flag(app.state, stop);
    // Shows the empty searching state at once; the third field stays true until the final cards or
    // the failure clear it.
    emit_chat_results(app.windows, ChatResults{turn, {}, true, std::nullopt});

    const auto start = Clock::now();
    search::CardSink sink;
    // Called from the walk, on the job's thread, and holds `app` by reference: the ChatApp has to
    // outlive even a walk that was left behind.
    sink.register_file_card = [&app](const std::filesystem::path& p) {
        return app.state.with([&](ChatStateData& d) { return d.file_cards.register_path(p); });
    };
    sink.emit_searching = [&app, stop](std::uint64_t id, const std::vector<search::Hit>& cards) {
        // Once the flag is set, by a cancel or by giving up, a walk still running puts out no
        // further searching cards for a turn that has moved on.
        if (!stop->load()) emit_chat_results(app.windows, ChatResults{id, cards, true, std::nullopt});
    };
    // The walk holds what it reads from the flow: its own copy of the request and the sink.
    auto walk_job = start_thread_job([request, sink]() {
        search::FileHitReporter reporter(request, sink);
        return search::walk_pc_folders(request, reporter);
    });

    std::optional<Clock::time_point> stopped_at;
    bool gave_up = false;
    // The walk has its own time limit and normally ends by itself; the extra 2 s give it room to
    // do so before it is treated as hanging.
    const auto limit = request.limits.time_limit + 2s;
    while (!walk_job->finished()) {
        co_await wait_step(*walk_job);
        // Checked again after the wait, so that a walk that ended during the last step is not
        // given up at the limit.
        if (walk_job->finished()) break;
        if (stop->load() && !stopped_at) stopped_at = Clock::now();
        // A cancelled walk gets 500 ms to return its own outcome. If the flag is set at 1.0 s, it
        // is noticed by about 1.1 s and the walk is given up around 1.6 s.
        if (Clock::now() - start >= limit || (stopped_at && Clock::now() - *stopped_at >= 500ms)) {
            gave_up = true;
            break;
        }
    }

    search::WalkOutcome outcome;
    if (gave_up) {
        // Also needed when the time limit ran out: nobody has set the flag then, and a walk that
        // comes back to life should end.
        stop->store(true);
        auto stranded = app.stranded_walks_counter;
        // abandon returns false when the walk ended in the meantime, and then nothing is counted.
        // The callback runs on the walk's thread as it ends and frees the place.
        if (walk_job->abandon([stranded] { stranded->fetch_sub(1); })) stranded->fetch_add(1);
        {
            // The abandoned walk may still be adding hits, so they are taken under the mutex. Only
            // hits, `more` and the stop reason are filled on this path.
            std::lock_guard lock(request.found_so_far->mutex);
            outcome.hits = std::exchange(request.found_so_far->hits, {});
            outcome.more = std::exchange(request.found_so_far->more, {});
        }
        search::sort_walk_hits(outcome.hits);
        // A cancel takes precedence over the time limit when both apply.
        outcome.stop = stopped_at ? search::SearchStop::Cancelled : search::SearchStop::Unresponsive;
    }
    take_back_stop_flag(app.state, stop);
    if (!gave_up) {
        std::lock_guard lock(walk_job->mutex);
        if (walk_job->failure) {
            chat_log()->error("chat: ricerca nel PC: {}", *walk_job->failure);
            // Ends the searching state on the pages, which would otherwise stay on after the
            // error.
            emit_chat_results(app.windows, ChatResults{turn, {}, false, std::nullopt});
            co_return std::unexpected(std::string(pick("Non sono riuscita a cercare nelle cartelle.", "I couldn't search the folders.")));
        }
        outcome = std::move(*walk_job->value);
    }
    chat_log()->info("chat: ricerca nel PC: {} file guardati, {} letti, {} trovati in {} ms, stop {}", outcome.looked_at,
                     outcome.read, outcome.hits.size(),
                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
                     stop_log_text(outcome.stop));

    if (app.windows.exists()) {
        ChatResults final_cards{turn, {}, false, std::nullopt};
        for (const search::FileHit& hit : outcome.hits) {
            // Each hit is registered in the chat state, and its card carries the id this returns.
            const std::int64_t id = app.state.with([&](ChatStateData& d) { return d.file_cards.register_path(hit.path); });
            final_cards.hits.push_back(search::file_hit_detail(hit, id));
        }
        std::vector<std::string> notes;
        // Notes on an early stop or unread content are left out after a cancel or without hits;
        // the folder notes below are added in either case.
        if (outcome.stop != search::SearchStop::Cancelled && !outcome.hits.empty()) {
            if (auto n = search::file_search_stop_note(outcome)) notes.push_back(std::move(*n));
            if (auto n = search::file_search_content_note(outcome.read, outcome.unread)) notes.push_back(std::move(*n));
        }
        if (!roots.unusable.empty()) {
            notes.push_back(fmt::format(fmt::runtime(pick("Non trovo su questo computer (o sono di rete): {}.",
                                                          "I can't find these on this computer (or they're on the "
                                                          "network): {}.")),
                                        fmt::join(roots.unusable, ", ")));
        }
        if (roots.other_computer) {
            notes.emplace_back(pick("Non guardo le cartelle in più scelte su un altro computer: se servono, salvale di "
                                    "nuovo nelle Impostazioni da qui.",
                                    "I don't look in the extra folders chosen on another computer: if you need them, "
                                    "save them again in Settings from here."));
        }
        if (!notes.empty()) final_cards.note = fmt::format("{}", fmt::join(notes, " "));
        emit_chat_results(app.windows, final_cards);
    }
    // The answer is returned even when no window exists to show the cards.
    co_return with_note(note, search::file_search_answer(outcome));
}

}  // namespace norvik::chat
