/*
 * Carries a model download from the request to the words the user hears. spawn_model_download
 * swaps the single current record under the download lock and starts a coroutine on the task's
 * strand. That coroutine calls download_model, repeats it along the configured pauses, then
 * applies a model choice or announces the result, or stores and speaks a failure. Progress comes
 * back through a callback that updates the record and speaks each new percentage. Cancelling is
 * cooperative: a flag is looked at between steps, and a task counts as ended once its finished
 * event is set.
 */
#include "llm/download/download_task.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/gb_text.h"
#include "core/language.h"
#include "core/text_util.h"
#include "llm/loggers.h"
#include "llm/model_files.h"
#include "llm/model_switch.h"

namespace norvik {
namespace {

// An Io failure with a partial of at least this size is read as the FAT32 file limit, whatever
// error code came with it. The 128 MiB of margin covers a file that stopped somewhat short of 4
// GiB - 1.
constexpr std::uint64_t kFatPartialLimit = 4160749567ULL;  // 4 GiB - 1 - 128 MiB

using Mood = LlmServices::Mood;

// The first other catalogue model with a partial file on disk.
std::optional<std::pair<std::string, std::uint64_t>> other_partial_download(ModelContext& ctx, const std::string& id) {
    for (const ModelInfo* info : kModelCatalogue) {
        // Digests are hex text and may differ in case between settings and catalogue, so the
        // comparison ignores it. Without this skip the failing download would be offered to the
        // user as the one to delete.
        if (equal_ignoring_ascii_case(info->sha256, id)) continue;
        const auto size = partial_download_size(model_config_from_catalogue(*info), ctx.models_dir);
        // Zero stands both for no partial and for a size that could not be read; either way the
        // search goes on.
        if (size > 0) return std::pair{std::string(info->label), size};
    }
    return std::nullopt;
}

// A dropped connection is tried again after a pause. A first attempt that
// reached nobody is not: the machine is offline, and the user hears so at
// once instead of minutes of "resuming shortly". Once bytes have come, a
// server out of reach is a connection that dropped and gets its pauses.
bool worth_another_attempt(const DownloadError& error, bool first_attempt) {
    // Full disk, unexpected answer, wrong digest and file errors end the retry loop at once. The
    // caller passes first_attempt as true for just the first result, so a NoConnection after one
    // retry is tried again until the pauses run out.
    switch (error.kind) {
        case DownloadError::Kind::Network: return true;
        case DownloadError::Kind::NoConnection: return !first_attempt;
        default: return false;
    }
}

// What a failed download promises: a new attempt, at the next thing the
// one who waited on it does. A drop or a message that just tried hears what
// the next one will do, not to give what it just gave.
std::string_view next_attempt_text(DownloadAsker asker) {
    // The value nobody leaves the switch and gets the general promise below it, which is also the
    // text kept for the settings pages.
    switch (asker) {
        case DownloadAsker::files:
            return pick("Riprovo quando mi ridai dei file: per ora questi restano dove sono.",
                        "I'll try again when you give me files again: for now these stay where they are.");
        case DownloadAsker::chat:
            return pick("Riprovo al tuo prossimo messaggio.", "I'll try again with your next message.");
        case DownloadAsker::nobody: break;
    }
    return pick("Riprovo quando mi dai dei file.", "I'll try again when you give me some files.");
}

// Makes the same choice by asker as next_attempt_text. The new download it promises starts from
// zero, because download_model deletes the partial file when the digest does not match.
std::string_view damaged_download_text(DownloadAsker asker) {
    switch (asker) {
        case DownloadAsker::files:
            return pick("Il cervello scaricato era rovinato: lo riscarico quando mi ridai dei file, e per ora "
                        "questi restano dove sono.",
                        "The downloaded brain was damaged: I'll download it again when you give me files again, and "
                        "for now these stay where they are.");
        case DownloadAsker::chat:
            return pick("Il cervello scaricato era rovinato: lo riscarico al tuo prossimo messaggio.",
                        "The downloaded brain was damaged: I'll download it again with your next message.");
        case DownloadAsker::nobody: break;
    }
    return pick("Il cervello scaricato era rovinato: lo riscarico quando mi dai dei file.",
                "The downloaded brain was damaged: I'll download it again when you give me some files.");
}

// Lives in the coroutine frame, so its destructor marks the end on each way out: success, failure,
// early co_return or exception. Without it a waiter on finished could wait forever. It holds a
// shared_ptr, so the task outlives the event it sets.
struct TaskEnd {
    ModelContext& ctx;
    std::shared_ptr<DownloadTask> task;
    ~TaskEnd() {
        // Leaves the live list before finished is set: whoever wakes on the event and asks
        // live_tasks_for again no longer finds this task.
        ctx.downloads.untrack(task.get());
        task->finished.set();
    }
};

// Waits for the retry pause; false when the task was cancelled meanwhile.
asio::awaitable<bool> pause(DownloadTask& task, std::chrono::milliseconds delay) {
    // cancel() sets the flag before it posts the timer's cancel to this strand. So either the flag
    // is seen here, or the posted cancel runs after the wait below has begun and ends it; a cancel
    // cannot fall between the two.
    if (task.cancelled.load()) co_return false;
    task.retry_timer.expires_after(delay);
    // as_tuple turns the timer's cancelled error into a value. With plain use_awaitable a
    // cancelled pause would throw out of the coroutine.
    co_await task.retry_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !task.cancelled.load();
}

// Model, choice and task are taken by value because the coroutine outlives the call that spawned
// it; ctx is a reference and must outlive the task.
asio::awaitable<void> model_download_task(ModelContext& ctx, ModelConfig model, std::optional<ModelInfo> switch_to,
                                          std::shared_ptr<DownloadTask> task) {
    TaskEnd end{ctx, task};
    auto logger = llm::commands_log();
    const std::string id = model.sha256;
    logger->info("download del modello {} in {}", model_file_name(model), ctx.models_dir.string());

    // A cancelled download of the same file may still be winding down.
    for (const auto& older : ctx.downloads.live_tasks_for(task->file_name, task.get())) {
        co_await older->finished.wait();
    }
    // Cancelled while it waited its turn: this task has written nothing yet, and TaskEnd still
    // reports its end.
    if (task->cancelled.load()) co_return;

    // Called from inside the blocking transfer, not on the strand. The first call comes when an
    // answer has been accepted or the model file is found complete, and it releases whoever waits
    // on under_way. A cancelled task stays silent so that it does not speak over its successor.
    const DownloadProgressFn progress = [&ctx, id, task](std::uint64_t done, std::uint64_t total) {
        task->under_way.set();
        if (!task->cancelled.load()) say_download_progress(ctx, id, done, total);
    };
    auto result = co_await download_model(ctx.runtime, model, ctx.models_dir, ctx.probes.free_disk_space, progress,
                                          &task->cancelled, ctx.transfer);
    bool first_attempt = true;
    // The pauses set the number of attempts: three delays allow at most four calls of
    // download_model, an empty list just the one above.
    for (const auto delay : ctx.retry_delays) {
        // Looked at before the result, because a cancelled transfer reports a Network error and
        // would otherwise be announced as a dropped connection and tried again.
        if (task->cancelled.load()) co_return;
        if (result || !worth_another_attempt(result.error(), first_attempt)) break;
        first_attempt = false;
        // Only Network and NoConnection get this far, and both fill text, so the log line has its
        // reason.
        logger->warn("download del modello interrotto ({}): riprovo tra {} s", result.error().text,
                     std::chrono::duration_cast<std::chrono::seconds>(delay).count());
        // Also forgets the speed window, so the pause does not count as slow transfer time.
        ctx.downloads.set_retrying(id, true);
        const std::uint32_t said = ctx.downloads.percent_said.load();
        // A drop before any percentage was said shows 0 instead of the marker value. With 37 said,
        // the text shows 37% and the bar gets 0.37.
        const std::uint32_t p = said == ModelDownloads::kNoPercent ? 0 : said;
        ctx.services.notify(fill(pick("La connessione si è interrotta: riprendo da sola tra poco ({}%).",
                                      "The connection dropped: I'll resume on my own shortly ({}%)."),
                                 {std::to_string(p)}),
                            Mood::progress, 6000, p / 100.0);
        if (!co_await pause(*task, delay)) co_return;
        ctx.downloads.set_retrying(id, false);
        // Starts the whole procedure again: download_model reads the partial and its marker anew
        // and continues from the bytes they vouch for.
        result = co_await download_model(ctx.runtime, model, ctx.models_dir, ctx.probes.free_disk_space, progress,
                                         &task->cancelled, ctx.transfer);
    }
    // A cancelled task says nothing and leaves the record alone: spawn_model_download and
    // abort_current_if replace or drop it themselves when they cancel.
    if (task->cancelled.load()) co_return;

    if (result) {
        logger->info("modello pronto: {}", result->string());
        if (!switch_to) {
            ctx.services.play_for(LlmServices::Reaction::happy, 2500);
            ctx.services.say(std::string(pick("Ho il mio cervello! Ora trascinami dei documenti.",
                                              "I have my brain! Now drag some documents onto me.")),
                             Mood::success, 5000);
        } else if (auto applied = co_await apply_model_choice(ctx, *switch_to); applied) {
            // Said after apply_model_choice has succeeded; a finished file alone does not mean the
            // new model is in use.
            ctx.services.play_for(LlmServices::Reaction::happy, 2500);
            ctx.services.notify(fill(pick("Fatto: ora uso {}.", "Done: now I'm using {}."), {switch_to->label}),
                                Mood::success, 5000);
        } else {
            ctx.services.error(applied.error());
        }
    } else {
        logger->error("download del modello: {}", result.error().message());
        const auto other = other_partial_download(ctx, id);
        // Read after the failure, so it shows how far the file had grown; download_failure_text
        // compares it with the FAT32 limit.
        const std::uint64_t own = partial_download_size(model, ctx.models_dir);
        // The pages keep the text for whoever reads it later; the pet speaks
        // to the one who waits on this download, if anyone does.
        const std::string kept = download_failure_text(result.error(), own, other);
        // The asker is read now, not at the start: it may have changed to a later message, or to
        // nobody once ensure_model_download_answered stopped waiting.
        const std::string said = download_failure_text(result.error(), own, other, task->asker.load());
        {
            // Both texts are stored under one lock and before TaskEnd sets finished, so a waiter
            // that wakes on the event finds failure_said in place.
            std::lock_guard lock(ctx.downloads.error_mutex);
            ctx.downloads.last_error = std::pair{id, kept};
            task->failure_said = said;
        }
        ctx.services.error(said);
    }
    // Comes last, so the record stays visible while a model choice is applied. The id comparison
    // inside protects a record that already belongs to another model.
    ctx.downloads.clear_progress(id);
}

}  // namespace

// Each optional part becomes an empty string when absent, and the punctuation sits in the parts.
// With neither, the English text is just "There isn't enough space for my brain."
std::string say_no_space(const std::optional<std::pair<std::string, std::uint64_t>>& other_partial,
                         std::optional<std::uint64_t> needed) {
    const std::string a = needed ? fill(pick(": servono {} liberi", ": I need {} free"), {format_gb(*needed)}) : "";
    const std::string b =
        other_partial ? fill(pick(" Un download interrotto di {} occupa {}: lo puoi eliminare in Impostazioni, Modello.",
                                  " An interrupted download of {} takes up {}: you can delete it in Settings, Model."),
                             {other_partial->first, format_gb(other_partial->second)})
                      : "";
    return fill(pick("Non c'è abbastanza spazio per il mio cervello{}.{}", "There isn't enough space for my brain{}.{}"),
                {a, b});
}

std::string low_memory_text(std::uint64_t total_ram) {
    return fill(pick("Questo computer ha {} di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. "
                     "Se vuoi provare lo stesso: Impostazioni, Modello.",
                     "This computer has {} of memory: my brain would slow it down too much, so I'm not tidying up. If "
                     "you want to try anyway: Settings, Model."),
                {format_gb(total_ram)});
}

void say_size_gb(ModelContext& ctx) {
    ctx.services.play_for(LlmServices::Reaction::confused, 4000);
    ctx.services.notify(low_memory_text(ctx.total_ram), Mood::info, 9000);
}

// Turns the error kind into one text. Only the connection and digest texts depend on asker, and
// only Io looks at own_partial.
std::string download_failure_text(const DownloadError& error, std::uint64_t own_partial,
                                  const std::optional<std::pair<std::string, std::uint64_t>>& other_partial,
                                  DownloadAsker asker) {
    switch (error.kind) {
        case DownloadError::Kind::NoSpace: return say_no_space(other_partial, error.needed);
        case DownloadError::Kind::Network:
            return fill(pick("Non riesco a scaricare il mio cervello: controlla la connessione. {}",
                             "I can't download my brain: check the connection. {}"),
                        {next_attempt_text(asker)});
        case DownloadError::Kind::NoConnection:
            return fill(pick("Non c'è connessione a internet: non posso scaricare il mio cervello. {}",
                             "There's no internet connection: I can't download my brain. {}"),
                        {next_attempt_text(asker)});
        case DownloadError::Kind::BadResponse:
            return std::string(pick(
                "Non riesco a scaricare il mio cervello: il server ha risposto in modo inatteso. Se la rete chiede un "
                "accesso (hotel, ufficio), fallo prima dal browser; altrimenti serve una versione più nuova di Norvik.",
                "I can't download my brain: the server answered unexpectedly. If the network asks you to sign in "
                "(hotel, office), do it from the browser first; otherwise a newer version of Norvik is needed."));
        case DownloadError::Kind::Sha256Mismatch: return std::string(damaged_download_text(asker));
        case DownloadError::Kind::Io:
            // The size test comes before disk_full: a partial of 4200000000 bytes gets the disk
            // format text even if the error says the disk is full, since freeing space would not
            // help there.
            if (own_partial >= kFatPartialLimit || error.file_too_large()) {
                return std::string(pick("Questo disco non contiene file così grandi (succede con FAT32): per questo "
                                        "modello serve un disco in exFAT o NTFS.",
                                        "This disk can't hold files this large (it happens with FAT32): this model "
                                        "needs a disk formatted as exFAT or NTFS."));
            }
            // A write that fails this way does not tell how much room is needed, so the text
            // leaves the figure out.
            if (error.disk_full()) return say_no_space(other_partial, std::nullopt);
            return std::string(
                pick("Non riesco a salvare il mio cervello sul disco.", "I can't save my brain to the disk."));
    }
    return {};
}

// Runs for each report of a transfer. The lock covers just the record and is released before
// notify, so the service is not called while it is held.
void say_download_progress(ModelContext& ctx, const std::string& id, std::uint64_t done, std::uint64_t total) {
    {
        std::lock_guard lock(ctx.downloads.mutex);
        auto& current = ctx.downloads.current;
        // A late report from a replaced download carries another id and leaves the new record's
        // figures alone.
        if (current && current->id == id) {
            current->done = done;
            current->total = total;
            // The window opens at the first report after a start or a retry, with the bytes
            // present at that moment as its base. Bytes kept from earlier attempts therefore do
            // not inflate the speed.
            if (!current->window_start) current->window_start = std::pair{std::chrono::steady_clock::now(), done};
        }
    }
    __extension__ typedef unsigned __int128 wide;  // done * 100 never overflows
    // Rounds down and stops at 100: 1 of 3 bytes gives 33, and a total of 0 gives 0 instead of a
    // division by zero.
    const std::uint32_t p =
        total == 0 ? 0 : static_cast<std::uint32_t>(std::min<wide>(100, static_cast<wide>(done) * 100 / total));
    // exchange stores the new percentage and returns the old one in one step, so several reports
    // within the same percent speak once.
    if (ctx.downloads.percent_said.exchange(p) == p) return;
    ctx.services.notify(fill(pick("Sto scaricando il mio cervello: {}%", "Downloading my brain: {}%"),
                             {std::to_string(p)}),
                        Mood::progress, std::nullopt, p / 100.0);
}

std::string_view demo_without_model_text() {
    return pick("Nella demo non scarico il mio cervello e sul disco non c'è: niente riordino, ma calcoli, promemoria, "
                "note e strumenti PDF funzionano.",
                "In the demo I don't download my brain and there's none on disk: no tidying, but calculations, "
                "reminders, notes and PDF tools work.");
}

std::shared_ptr<DownloadTask> spawn_model_download(ModelContext& ctx, const ModelConfig& model,
                                                   std::optional<ModelInfo> switch_to, DownloadAsker asker) {
    // Returns before the download lock is taken and leaves the current record untouched; the
    // refusal is kept as the last error under this model's id.
    if (ctx.models_read_only) {
        llm::commands_log()->info("demo: nessun download di {}, uso solo un modello già sul disco",
                                  model_file_name(model));
        std::lock_guard lock(ctx.downloads.error_mutex);
        ctx.downloads.last_error = std::pair{model.sha256, std::string(demo_without_model_text())};
        return nullptr;
    }
    // Held to the end, so looking at the current download and replacing it are one step and two
    // callers cannot both start one. The other locks are taken inside this one; taking them in the
    // reverse order elsewhere could deadlock.
    std::lock_guard lock(ctx.downloads.mutex);
    auto& current = ctx.downloads.current;
    if (current && current->id == model.sha256) {
        // A caller that waits for nothing must not take the answer away from a drop or message
        // that does.
        if (current->task && asker != DownloadAsker::nobody) current->task->asker.store(asker);
        return current->task;
    }
    if (current) {
        llm::commands_log()->info("download di {} interrotto: ora serve {}", model_file_name(current->model),
                                  model_file_name(model));
        // This only asks the old task to stop. It remains in the live list until it has really
        // ended.
        if (current->task) current->task->cancel();
    }
    // Without the reset, a new download that starts at the percentage last said would not announce
    // it.
    ctx.downloads.percent_said.store(ModelDownloads::kNoPercent);
    {
        std::lock_guard error_lock(ctx.downloads.error_mutex);
        ctx.downloads.last_error.reset();
    }
    // The total starts as the model's expected size, so pages can show it before the first report
    // arrives.
    current = DownloadState{model, model.sha256, std::nullopt, 0, model.size, nullptr, false};
    auto task = std::make_shared<DownloadTask>(ctx.runtime.executor(), model_file_name(model));
    task->asker.store(asker);  // before the task starts: it may fail at once
    // Tracked and stored in the record before the coroutine is spawned, so the task can be found
    // and cancelled before it has run at all.
    ctx.downloads.track(task);
    current->task = task;
    asio::co_spawn(task->strand, model_download_task(ctx, model, std::move(switch_to), task), asio::detached);
    return task;
}

std::shared_ptr<DownloadTask> ensure_model_download(ModelContext& ctx, DownloadAsker asker) {
    const Config settings = ctx.settings.current();
    // Null here means too little memory without the user's consent; spawn_model_download adds the
    // read-only case. Callers cannot tell the two apart from the pointer.
    if (!memory_allows_model(ctx.total_ram, settings.hardware.allow_low_ram)) return nullptr;
    return spawn_model_download(ctx, settings.model, std::nullopt, asker);
}

asio::awaitable<std::optional<std::string>> ensure_model_download_answered(ModelContext& ctx, DownloadAsker asker) {
    using namespace asio::experimental::awaitable_operators;
    const std::shared_ptr<DownloadTask> task = ensure_model_download(ctx, asker);
    if (!task) co_return std::nullopt;
    asio::steady_timer limit(co_await asio::this_coro::executor, ctx.download_answer_wait);
    // The first of the three to end cancels the other two waits. The download itself is not
    // touched when the limit runs out.
    co_await (task->under_way.wait() || task->finished.wait() ||
              limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    // Past this wait the caller has spoken: a later failure speaks to nobody.
    task->asker.store(DownloadAsker::nobody);
    // Bytes under way count as a good start even if the download has failed since, and a task
    // still running has no outcome to report.
    if (task->under_way.is_set() || !task->finished.is_set()) co_return std::nullopt;
    // The task records its failure before it ends; a cancelled one has none.
    std::lock_guard lock(ctx.downloads.error_mutex);
    co_return task->failure_said;
}

asio::awaitable<void> join_cancelled_downloads(ModelContext& ctx, const std::string& file_name) {
    // No task is left out here, unlike in the download task, which must not wait for itself.
    for (const auto& task : ctx.downloads.live_tasks_for(file_name, nullptr)) {
        // A task that is not cancelled is skipped: waiting for it could take the whole download.
        if (task->cancelled.load()) co_await task->finished.wait();
    }
}

}  // namespace norvik
