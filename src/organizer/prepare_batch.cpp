/*
 * Carries dropped files from their paths to an open preview. prepare_batch sorts the paths, checks
 * the model and the main folder, has the files read and classified, settles the destination and
 * its free names, stores the batch as pending and opens the window. Slow steps run through
 * blocking_job, and a failure at any stage is told through the pet and ends the preparation.
 * tidy_up_task wraps this and releases the reading flag at the end.
 */
#include "organizer/prepare_batch.h"

#include <unordered_set>

#include "accepted_paths/accepted_paths.h"
#include "core/language.h"
#include "core/text_util.h"
#include "extract/extract_text.h"
#include "extract/ocr/ocr.h"
#include "llm/gpu_failure.h"
#include "llm/model_files.h"
#include "organizer/archived_copies.h"
#include "organizer/blocking_job.h"
#include "organizer/destinations/main_folder.h"
#include "organizer/loggers.h"
#include "organizer/naming/unique_names.h"
#include "organizer/preview_window.h"
#include "organizer/read_batch.h"
#include "organizer/summary_lines.h"
#include "organizer/tidy_context.h"
#include "organizer/tidy_texts.h"
#include "platform/memory_pools.h"

namespace norvik::organizer {
namespace {

// The pet's words for a model runtime that broke during the reading.
std::string broken_model_text(const LlmError& e) {
    // ModelMissing does not get this far from prepare_batch, which answers it with
    // model_wait_message; other kinds without a case of their own share the general line.
    switch (e.kind) {
        case LlmError::Kind::Start:
            return std::string(pick("Il mio cervello non vuole accendersi: riprova tra poco.",
                                    "My brain won't switch on: try again in a moment."));
        case LlmError::Kind::Timeout:
            return std::string(pick("Il mio cervello si è bloccato: riprova tra poco.", "My brain froze: try again in a moment."));
        case LlmError::Kind::Io:
            return std::string(pick("Non riesco a usare il mio cervello: c'è un problema col disco.",
                                    "I can't use my brain: there's a problem with the disk."));
        default:
            return std::string(pick("Il mio cervello si è confuso: riprova tra poco.",
                                    "My brain got confused: try again in a moment."));
    }
}

struct SortedPaths {
    std::vector<std::filesystem::path> files;
    std::vector<FileProblem> rejected;
};

// Repeats dropped without a word; unsupported types set aside with their reason.
SortedPaths sort_paths(std::vector<std::filesystem::path> paths) {
    SortedPaths out;
    std::unordered_set<std::string> seen;
    for (auto& path : paths) {
        // The key is recorded before the type is looked at, so an unsupported file dropped twice
        // is also reported once.
        if (!seen.insert(AcceptedPaths::key_of(path)).second) continue;
        if (extract::is_supported_extension(path)) {
            out.files.push_back(std::move(path));
        } else {
            const std::string name = file_display_name(path);
            out.rejected.push_back({name, extract::unsupported_format_message(name)});
        }
    }
    return out;
}

// The first line that applies, said once the preview is open.
void say_summary(TidyContext& ctx, const PendingBatch& batch, bool archive_off) {
    // Only one line is spoken, in order of weight: a stopped reading hides problems, problems hide
    // duplicates, and the plain greeting comes only when nothing else applies.
    if (auto line = stop_line(batch)) {
        ctx.pet.notify(*line, BubbleMood::info, 7000, std::nullopt);
    } else if (auto line2 = problem_line(batch)) {
        ctx.pet.play_for(PetAnim::confused, 4000);
        ctx.pet.notify(*line2, BubbleMood::error, 7000, std::nullopt);
    } else if (auto line3 = duplicates_line(batch)) {
        ctx.pet.notify(*line3, BubbleMood::info, 6000, std::nullopt);
    } else if (archive_off) {
        ctx.pet.say(std::string(pick("Il mio archivio non è disponibile: questa volta copio soltanto, gli originali "
                                     "restano dove sono.",
                                     "My archive isn't available: this time I'm only copying, the originals stay where "
                                     "they are.")),
                    BubbleMood::info, 7000, std::nullopt);
    } else {
        ctx.pet.say(std::string(pick("Ecco cosa propongo", "Here's what I suggest")), BubbleMood::info, 4000, std::nullopt);
    }
}

// Says why an empty batch is not shown.
void say_nothing_read(TidyContext& ctx, const PendingBatch& batch) {
    // Files left unread mean that the reading was stopped, which is no error, so this comes before
    // the look at the rejected ones. A single rejected file gets its own reason, several get a
    // general line.
    if (batch.not_read > 0) {
        ctx.pet.set_anim(PetAnim::idle);
        ctx.pet.say(std::string(pick("Ho smesso di leggere.", "I stopped reading.")), BubbleMood::info, 4000, std::nullopt);
    } else if (batch.rejected.size() == 1) {
        ctx.pet.error(fill("{}: {}", {batch.rejected[0].name, batch.rejected[0].reason}));
    } else {
        ctx.pet.error(std::string(
            pick("Non sono riuscita a leggere nessuno di questi file.", "I couldn't read any of these files.")));
    }
}

}  // namespace

asio::awaitable<std::vector<extract::OcrLanguage>> usable_ocr_languages(TidyContext& ctx, const Config& settings) {
    std::vector<extract::OcrLanguage> ocr_languages;
    if (!settings.ocr.enabled) co_return ocr_languages;
    // The probe carries its own copies of the configured languages and the engine handle, so the
    // job reads neither settings nor ctx.
    auto probe = [configured = settings.ocr.languages, engine = ctx.ocr_engine] {
        const auto available = engine ? extract::ocr_available_languages(*engine) : extract::ocr_available_languages();
        return extract::ocr_supported_languages(configured, available);
    };
    auto langs = co_await blocking_job(ctx.runtime, std::move(probe));
    // A failed probe costs only the text recognition: the list stays empty and the reading goes
    // on.
    if (langs) ocr_languages = std::move(*langs);
    else commands_log()->warn("lingue OCR: {}", langs.error());
    co_return ocr_languages;
}

asio::awaitable<std::expected<ResolvedDestination, std::string>> batch_destination(
    TidyContext& ctx, Category category, std::string folder_name, std::optional<std::string> reference_date,
    std::shared_ptr<ProbeSession> probes) {
    // prepare_batch passes the session it also gave to the archive lookup; a caller without one
    // gets a new session for this call.
    if (!probes) probes = std::make_shared<ProbeSession>(ctx.probes, ctx.tuning.probe_timeout);
    // Settings and places are fetched before the job starts, and the shared pointer keeps the
    // probe session alive while it runs. The settings are read anew, so a change made during the
    // reading counts for the destination, while prepare_batch keeps the copy from its start.
    auto resolution = [settings = ctx.settings.current(), places = ctx.places(), category,
                       folder_name = std::move(folder_name), reference = std::move(reference_date), probes] {
        return destination_task(settings, places, category, folder_name, reference, *probes);
    };
    auto job = co_await blocking_job(ctx.runtime, std::move(resolution));
    // The details go to the log; the caller gets only the general internal error text, ready to be
    // shown.
    if (!job) {
        commands_log()->error("destinazione: {}", job.error());
        co_return std::unexpected(internal_error_text());
    }
    co_return std::move(*job);
}

asio::awaitable<void> tidy_up_task(std::shared_ptr<TidyContext> ctx, ReadingGuard guard,
                                   std::vector<std::filesystem::path> paths) {
    co_await prepare_batch(*ctx, std::move(paths));
    // The reading (page images for the text recognition, texts, the model's
    // answers) leaves freed memory between the blocks the batch keeps: given
    // back now instead of held for the rest of the day.
    platform::give_back_free_memory();
    // Reached after the early returns of prepare_batch as well, so a preparation that failed also
    // frees the flag for the next reading. The memory is given back first, while the flag still
    // keeps a new reading out.
    guard.disarm();
    ctx->pet.finish_reading();
}

asio::awaitable<void> prepare_batch(TidyContext& ctx, std::vector<std::filesystem::path> paths) {
    ctx.pet.set_outfit(std::nullopt);
    SortedPaths sorted = sort_paths(std::move(paths));
    if (sorted.files.empty()) {
        // One unsupported file is named with its reason. Several, or an empty list of paths, get
        // the general line with the types that work.
        if (sorted.rejected.size() == 1) {
            ctx.pet.error(fill(pick("{}: lo lascio dov'è.", "{}: I'm leaving it where it is."), {sorted.rejected[0].reason}));
        } else {
            ctx.pet.error(std::string(pick("Non so leggere nessuno di questi file: provo con PDF, Word, TXT e MD.",
                                           "I can't read any of these files: I work with PDF, Word, TXT and MD.")));
        }
        co_return;
    }

    // One copy serves the whole preparation, so limits, model and move setting stay the same
    // across the waits below.
    const Config settings = ctx.settings.current();
    // Model and main folder are checked before any file is opened, so a reading that could not
    // finish does not start.
    if (!model_ready(settings.model, ctx.model.models_dir, ctx.model.total_ram, settings.hardware.allow_low_ram)) {
        co_await model_wait_message(ctx);
        co_return;
    }
    const auto main = resolve_main_folder(settings, ctx.places());
    if (!main) {
        ctx.pet.error(desktop_missing_text());
        co_return;
    }
    ctx.pet.set_anim(PetAnim::read);

    std::vector<extract::OcrLanguage> ocr_languages = co_await usable_ocr_languages(ctx, settings);
    // fetch_add gives each batch its own number, even with two callers at once. The number is
    // spent even if the reading then fails, so ids can have gaps.
    const std::uint64_t batch_id = ctx.next_batch_id.fetch_add(1);
    const auto probes = std::make_shared<ProbeSession>(ctx.probes, ctx.tuning.probe_timeout);
    ArchiveLookup lookup;
    // Without an archive the lookup stays as default-constructed and the reading goes ahead with
    // it.
    if (ctx.store) lookup = find_archived_copies(ctx.store, ctx.machine, probes);

    ReadingContext reading{ctx, std::move(ocr_languages),
                           ExtractLimits{settings.extract.max_chars, settings.extract.max_pages}, main->path,
                           std::move(lookup), &ctx.stop_reading};
    auto read = co_await read_batch_files(std::move(sorted.rejected), std::move(sorted.files), reading,
                                          reading_progress(ctx), batch_id);
    // Called before the result is examined, so it runs after a failed reading as well as a good
    // one.
    note_gpu_failure(ctx.model);
    if (!read) {
        const LlmError& e = read.error();
        // A missing model is something to wait for, not a breakdown, so it gets the same message
        // as the check before the reading.
        if (e.kind == LlmError::Kind::ModelMissing) {
            co_await model_wait_message(ctx);
        } else {
            commands_log()->error("classificazione: {}", e.display());
            ctx.pet.error(broken_model_text(e));
        }
        co_return;
    }
    PendingBatch batch = std::move(*read);
    commands_log()->info("batch {}: {} file, {} scartati, {} non letti, categoria {}", batch.id, batch.items.size(),
                         batch.rejected.size(), batch.not_read, category_folder_name(batch.category));
    // Stops before the destination is worked out: an empty batch is neither stored nor shown.
    if (batch.items.empty()) {
        say_nothing_read(ctx, batch);
        co_return;
    }

    auto destination = co_await batch_destination(ctx, batch.category, batch.folder_name,
                                                  batch_reference_date(batch.items), probes);
    if (!destination) {
        ctx.pet.error(destination.error());
        co_return;
    }
    // The names were proposed for the folder already in the batch. If the category leads
    // elsewhere, they must be made free again there, or a proposed name could meet an existing
    // entry. Comparing keys avoids a second listing when both paths mean the same folder.
    if (AcceptedPaths::key_of(destination->dir) != AcceptedPaths::key_of(batch.destination)) {
        // The batch is moved into the job and comes back as its result, hence the mutable lambda.
        // If the job fails the batch is gone, so the only way on is to report and return.
        auto renaming = [b = std::move(batch), dir = destination->dir]() mutable {
            return unique_names_task(std::move(b), dir);
        };
        auto renamed = co_await blocking_job(ctx.runtime, std::move(renaming));
        if (!renamed) {
            commands_log()->error("nomi nella destinazione: {}", renamed.error());
            ctx.pet.error(internal_error_text());
            co_return;
        }
        batch = std::move(*renamed);
    }
    batch.destination = destination->dir;
    batch.destination_dir = path_text(destination->dir);
    batch.destination_warning = std::move(destination->warning);

    // Originals are moved only when the archive is there; without it the batch falls back to
    // copying, and archive_off lets say_summary tell the user.
    batch.move_files = settings.organizer.move_files && ctx.store != nullptr;
    const bool archive_off = settings.organizer.move_files && !ctx.store;
    if (batch.move_files) batch.cloud_warning = cloud_warning(batch);

    const std::uint64_t id = batch.id;
    // Stored before the window opens, because the page fetches its content from ctx.pending
    // through pending_batch_json and would otherwise find nothing.
    co_await ctx.pending.store(batch);
    ctx.pet.set_anim(PetAnim::idle);
    const auto opened = co_await open_preview_window(ctx);
    if (!opened) {
        commands_log()->error("anteprima: {}", opened.error());
        // Without a window nobody could confirm or cancel the batch, so it is withdrawn. Going by
        // id leaves alone a newer batch that may have taken its place during the wait.
        const auto taken = co_await ctx.pending.take_if(id);
        (void)taken;
        ctx.pet.error(std::string(pick("Non riesco ad aprire l'anteprima: riprova.", "I can't open the preview: try again.")));
        co_return;
    }
    say_summary(ctx, batch, archive_off);
}

}  // namespace norvik::organizer
