/*
 * Reads the files of a batch one after another and turns them into a PendingBatch. Each file is
 * hashed, checked against this batch and the archive for duplicates, and only then analysed by the
 * model, with a timed beat moving the progress line meanwhile. Results collect in two parallel
 * lists, from which the names are proposed at the end; files that cannot be read go to the
 * rejected list instead. A stop keeps what was read so far and counts the rest, while an LlmError,
 * or a model silent on every attempt, fails the whole reading.
 */
#include "organizer/read_batch.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/beside_work.h"
#include "core/language.h"
#include "core/text_util.h"
#include "organizer/batch_assembly.h"
#include "organizer/blocking_job.h"
#include "organizer/destinations/run_places.h"
#include "organizer/file_digest.h"
#include "organizer/loggers.h"
#include "organizer/stop_race.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
namespace {


using Clock = std::chrono::steady_clock;

// Until a file of this reading was analysed, one is expected to take this long.
constexpr Clock::duration kFirstFileGuess = std::chrono::seconds(20);

// The share of a file shown after `elapsed` when files take `typical`: half
// at the typical time, ever closer to the whole after it, never there.
float share_of_file(Clock::duration elapsed, Clock::duration typical) {
    // With a typical time of 20 s, 20 s gives 0.5 and 60 s gives 0.75. The floor on k keeps a
    // typical time of zero from filling the bar at once.
    const double t = std::chrono::duration<double>(elapsed).count();
    const double k = std::max(std::chrono::duration<double>(typical).count(), 0.001);
    return t <= 0 ? 0.0f : static_cast<float>(t / (t + k));
}

using Beat = std::function<void(Clock::duration)>;

// Calls `beat` with the time since it started, every `period`, until cancelled.
asio::awaitable<void> beat_every(std::chrono::milliseconds period, Beat beat) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    // The loop has no exit of its own: cancelling the timer wait throws out of it. The first beat
    // comes one period after the start.
    for (;;) {
        timer.expires_after(period);
        co_await timer.async_wait(asio::use_awaitable);
        beat(Clock::now() - start);
    }
}

// One file's reading with its beat beside it; the beat ends with the reading.
asio::awaitable<std::expected<ReadOutcome, LlmError>> analyze_with_beat(TidyContext& tidy, AnalyzeRequest request,
                                                                        Beat beat) {
    co_return co_await with_companion(analyze_file(tidy, std::move(request)),
                                      beat_every(tidy.tuning.reading_beat, std::move(beat)));
}

// Counters of the model's answers over one reading.
struct Silence {
    // Attempts and failures cover the whole reading, run only the unanswered files in a row. A
    // file skipped because of the silence counts as an attempt and a failure too.
    std::int32_t attempts = 0;
    std::int32_t failures = 0;
    std::uint64_t run = 0;
    std::string last_message;
    bool warned = false;
};

}  // namespace

std::string file_display_name(const std::filesystem::path& path) {
    const auto name = path.filename();
    // A path ending in a separator has no file name, so the whole path is shown.
    return path_text(name.empty() ? path : name);
}

std::string cannot_open_reason() {
    return std::string(pick("Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi.",
                            "Can't open the file: it may have been moved, or access is denied."));
}

ReadingProgress reading_progress(TidyContext& tidy) {
    // The number of the reading's latest line in the bubble.
    struct Shown {
        std::mutex mutex;
        std::optional<std::uint64_t> line;
    };
    // The returned function gets copied, into each beat for one; the shared state makes all copies
    // renew the same bubble line, and the mutex orders their calls.
    auto shown = std::make_shared<Shown>();
    return [&tidy, shown](std::size_t i, std::size_t n, const std::string& name, float within) {
        const std::string text = n == 1 ? fill(pick("Leggo {}\u2026", "Reading {}\u2026"), {name})
                                        : fill(pick("Leggo {} ({}/{})\u2026", "Reading {} ({}/{})\u2026"),
                                               {name, std::to_string(i + 1), std::to_string(n)});
        // The second of four files, half done, gives (1 + 0.5) / 4 = 0.375. Needs n above zero.
        const float progress = (static_cast<float>(i) + std::clamp(within, 0.0f, 1.0f)) / static_cast<float>(n);
        std::lock_guard lock(shown->mutex);
        if (!shown->line) {
            tidy.pet.notify(text, BubbleMood::progress, std::nullopt, progress);
            shown->line = tidy.pet.last_line();
        } else if (const auto renewed = tidy.pet.renew_progress(*shown->line, text, progress)) {
            shown->line = *renewed;
        }
    };
}

asio::awaitable<std::expected<PendingBatch, LlmError>> read_batch_files(std::vector<FileProblem> rejected,
                                                                       std::vector<std::filesystem::path> files,
                                                                       ReadingContext& context,
                                                                       ReadingProgress progress,
                                                                       std::uint64_t batch_id) {
    TidyContext& tidy = context.tidy;
    std::vector<FileReading> readings;
    std::vector<ReadingExtras> extras;
    std::set<std::string> seen;
    Silence silence;
    struct {
        int files = 0;
        Clock::duration time{};
    } read_so_far;  // the files analysed so far and the time they took
    std::uint64_t not_read = 0;
    const std::size_t n = files.size();

    // The only place that adds to the two lists, so entry k of one belongs to entry k of the
    // other; the loop at the end depends on that.
    const auto record = [&](const std::filesystem::path& path, std::string name,
                            std::variant<Classified, ItemStatus> outcome, ReadingExtras extra) {
        readings.push_back({path, std::move(name), std::move(outcome)});
        extras.push_back(std::move(extra));
    };

    for (std::size_t i = 0; i < n; ++i) {
        const auto& path = files[i];
        if (context.stop && context.stop->requested()) {
            // The current file counts as not read: stopped at i = 3 of 10 leaves 7.
            not_read = n - i;
            break;
        }
        const std::string name = file_display_name(path);
        if (progress) progress(i, n, name, 0.0f);

        auto hashing = [path] { return file_sha256(path); };
        auto digest = co_await blocking_job(tidy.runtime, std::move(hashing));
        // The outer result fails when the job itself broke, the inner one when the file could not
        // be hashed. Either way only this file is rejected and the reading goes on.
        if (!digest) {
            commands_log()->error("{}: hash interrotto: {}", name, digest.error());
            rejected.push_back({name, std::string(pick("Errore durante la lettura del file.", "Error while reading the file."))});
            continue;
        }
        if (!*digest) {
            commands_log()->warn("{}: hash: {}", name, digest->error().message);
            rejected.push_back({name, cannot_open_reason()});
            continue;
        }
        const std::string sha = (*digest)->sha256;

        std::optional<DuplicateOf> duplicate;
        // insert tests and remembers the digest in one step. A repeat within the batch is settled
        // here without asking the archive.
        if (!seen.insert(sha).second) {
            duplicate = DuplicateOf{std::nullopt, {}, std::string(pick("questo stesso gruppo", "this same batch"))};
        } else if (context.archive_lookup) {
            auto search = [lookup = context.archive_lookup, sha] { return lookup(sha); };
            auto found = co_await blocking_job(tidy.runtime, std::move(search));
            // A broken lookup is not fatal: the file is read as if it were no duplicate.
            if (!found) commands_log()->error("{}: ricerca duplicati interrotta: {}", name, found.error());
            else duplicate = std::move(*found);
        }
        if (duplicate) {
            commands_log()->info("{}: già riordinato ({})", name, duplicate->where_label);
            record(path, name, ItemStatus::duplicate, {std::move(duplicate), sha, {}});
            continue;
        }

        // After two unanswered files in a row the model is not asked again in this reading, as
        // nothing past this point can reset the run. Later files are still hashed and checked for
        // duplicates, then marked as failed.
        if (silence.run >= 2) {
            record(path, name, ItemStatus::llm_failed, {std::nullopt, sha, {}});
            ++silence.attempts;
            ++silence.failures;
            continue;
        }

        AnalyzeRequest request{path, name, context.ocr_languages, context.limits};
        // The mean so far: three files in 30 s make 10 s the typical time for the next.
        const Clock::duration typical = read_so_far.files > 0 ? read_so_far.time / read_so_far.files : kFirstFileGuess;
        Beat beat = [progress, i, n, name, typical](Clock::duration elapsed) {
            if (progress) progress(i, n, name, share_of_file(elapsed, typical));
        };
        // A function that makes the coroutine, not the coroutine itself, so that unless_stopped
        // can start it. It holds its own copies of the request and the beat.
        std::function<asio::awaitable<std::expected<ReadOutcome, LlmError>>()> analysis =
            [&tidy, request, beat]() { return analyze_with_beat(tidy, request, beat); };
        const auto began = Clock::now();
        std::optional<std::expected<ReadOutcome, LlmError>> outcome;
        if (context.stop) {
            outcome = co_await unless_stopped(tidy.runtime.executor(), std::move(analysis), *context.stop);
            // No outcome means the stop came first; this file's partial work is dropped and it
            // counts as not read.
            if (!outcome) {
                commands_log()->info("lettura interrotta a {}", name);
                not_read = n - i;
                break;
            }
        } else {
            outcome = co_await analysis();
        }
        // Unlike a file without an answer, this error ends the whole reading and gives up the
        // results so far.
        if (!*outcome) co_return std::unexpected(std::move(outcome->error()));

        ReadOutcome& read = **outcome;
        // Duplicates and skipped files do not get this far, so their short times do not pull the
        // mean down.
        read_so_far.files += 1;
        read_so_far.time += Clock::now() - began;
        if (auto* a = std::get_if<Analysed>(&read)) {
            record(path, name, std::move(a->classified), {std::nullopt, sha, std::move(a->ocr)});
            ++silence.attempts;
            silence.run = 0;
        } else if (auto* na = std::get_if<NotAnalysed>(&read)) {
            // A file without text says nothing about the model: it is no attempt and leaves the
            // run alone, so silent, no text, silent still makes a run of two.
            const bool counted = na->status != ItemStatus::no_text;
            record(path, name, na->status, {std::nullopt, sha, std::move(na->ocr)});
            if (counted) {
                ++silence.attempts;
                silence.run = 0;
            }
        } else if (auto* u = std::get_if<Unreadable>(&read)) {
            rejected.push_back({name, std::move(u->reason)});
        } else {
            auto& none = std::get<NoAnswer>(read);
            record(path, name, ItemStatus::llm_failed, {std::nullopt, sha, std::move(none.ocr)});
            ++silence.attempts;
            ++silence.failures;
            ++silence.run;
            silence.last_message = std::move(none.message);
            if (silence.run == 2 && !silence.warned) {
                silence.warned = true;
                commands_log()->warn("il modello non ha risposto a {} file di fila: gli altri vanno da verificare", silence.run);
            }
        }
    }

    // One answer among the attempts is enough to keep the batch. The test for at least one attempt
    // matters because a batch of duplicates alone has 0 failures of 0 and must not count as a
    // silent model.
    if (silence.attempts >= 1 && silence.failures == silence.attempts) {
        co_return std::unexpected(LlmError::http(silence.last_message));
    }
    // Mutable so that the captured lists can be moved on into the task rather than copied.
    auto assembly = [readings = std::move(readings), rejected = std::move(rejected), main = context.main_folder,
                     batch_id]() mutable {
        return propose_names_task(std::move(readings), std::move(rejected), main, batch_id);
    };
    auto assembled = co_await blocking_job(tidy.runtime, std::move(assembly));
    if (!assembled) {
        co_return std::unexpected(LlmError::io_error(IoError::with_text(
            std::errc::io_error, fill("preparazione dell'anteprima interrotta: {}", {assembled.error()}))));
    }
    PendingBatch batch = std::move(*assembled);
    // Relies on the items standing in the order of the readings; the double bound keeps the index
    // inside both lists.
    for (std::size_t k = 0; k < batch.items.size() && k < extras.size(); ++k) {
        auto& item = batch.items[k];
        auto& extra = extras[k];
        item.sha256 = std::move(extra.sha256);
        item.duplicate_of = std::move(extra.duplicate_of);
        item.ocr = extra.ocr.kind == OcrNote::Kind::used;
        if (extra.ocr.kind == OcrNote::Kind::failed) item.ocr_error = std::move(extra.ocr.message);
    }
    batch.not_read = static_cast<std::uint32_t>(std::min<std::uint64_t>(not_read, UINT32_MAX));
    co_return batch;
}

}  // namespace norvik::organizer
