/*
 * Serves the preview page, the settings' destination test and the pet's drop. Dropped paths are
 * vetted and routed; the other commands mostly work on the one pending batch in ctx.pending. A
 * command given a batch id compares it with the stored batch while holding the store, because the
 * page may outlive its batch. Slow work runs between holds, not under them: the values it needs
 * are copied out first, and the batch is looked up again before anything is written back. Expected
 * failures return as text for the user.
 */
#include "organizer/preview_commands.h"

#include "core/ascii_text.h"
#include "core/language.h"
#include "core/local_date.h"
#include "core/unicode_text.h"
#include "llm/model_files.h"
#include "organizer/analyze_file.h"
#include "organizer/blocking_job.h"
#include "organizer/destinations/destination.h"
#include "organizer/destinations/host_paths.h"
#include "organizer/destinations/run_places.h"
#include "organizer/destinations/templates.h"
#include "organizer/loggers.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "organizer/naming/unique_names.h"
#include "organizer/prepare_batch.h"
#include "organizer/run/confirm.h"
#include "organizer/tidy_context.h"
#include "organizer/tidy_start.h"
#include "organizer/tidy_texts.h"
#include "llm/gpu_failure.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

// Only the text after the last dot counts, in lower case: "Scan.JPG" gives "jpg" and passes,
// "a.png.txt" gives "txt" and does not. The content is not looked at.
bool is_picture(const fs::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
    return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// The "warning" key is present even without a warning, then as null, so the page finds the same
// two keys in either case.
nlohmann::ordered_json destination_json(const ResolvedDestination& d) {
    nlohmann::ordered_json j{{"dir", path_text(d.dir)}};
    j["warning"] = d.warning ? nlohmann::ordered_json(*d.warning) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace

// All or nothing: one path that is not accepted refuses the whole drop before any work starts. The
// log gets the number of paths, not the paths.
std::optional<std::string> drop_files(std::shared_ptr<TidyContext> ctx, std::vector<fs::path> paths) {
    for (const auto& p : paths) {
        if (!ctx->neighbours.is_accepted_path(p)) {
            commands_log()->warn("drop rifiutato: {} percorsi non trascinati", paths.size());
            return std::string(pick("Uso solo i file che mi trascini o che scegli tu.",
                                    "I only use files you drag onto me or pick yourself."));
        }
    }
    // all_of is true for an empty list, so emptiness has to be ruled out separately. One file that
    // is not a picture, or a reading already running, sends the whole drop to the tidy-up instead.
    const bool pictures = ctx->neighbours.offer_pdf_from_images && !paths.empty() &&
                          paths.size() <= kMaxDroppedFiles && !ctx->pet.is_reading() &&
                          std::all_of(paths.begin(), paths.end(), [](const fs::path& p) {
                              return is_usable_dropped_path(p) && is_picture(p);
                          });
    if (pictures) {
        // The paths are moved away here, so this branch must return before begin_tidy_up would
        // receive an emptied vector.
        ctx->neighbours.offer_pdf_from_images(std::move(paths));
        return std::nullopt;
    }
    (void)begin_tidy_up(std::move(ctx), std::move(paths), false);
    // No text means only that the drop was not refused here; the result of begin_tidy_up is
    // dropped.
    return std::nullopt;
}

// True means that the stop was requested, not that the reading has already ended.
bool stop_reading(TidyContext& ctx) {
    if (!ctx.pet.is_reading()) return false;
    commands_log()->info("lettura: interruzione chiesta");
    ctx.stop_reading.request();
    return true;
}

asio::awaitable<nlohmann::ordered_json> pending_batch_json(TidyContext& ctx) {
    auto batch = co_await ctx.pending.copy();
    commands_log()->info("anteprima: batch {} letto", batch ? "Some(" + std::to_string(batch->id) + ")" : std::string("None"));
    co_return batch_to_json(batch);
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> preview_destination(TidyContext& ctx,
                                                                                      std::uint64_t batch_id,
                                                                                      Category category,
                                                                                      std::string folder_name) {
    std::optional<std::string> reference;
    {
        // The hold ends with this block, so the store is free while the destination is resolved on
        // the blocking pool. Only the reference date is carried out.
        auto hold = co_await ctx.pending.hold();
        if (!hold.batch() || hold.batch()->id != batch_id) co_return std::unexpected(no_longer_valid_text());
        reference = batch_reference_date(hold.batch()->items);
    }
    // A folder name with nothing usable left is replaced by a default word, so no empty name is
    // passed on. The result is only shown; the stored batch keeps its destination.
    std::string name = safe_file_name(folder_name, 60);
    if (name.empty()) name = std::string(BiText{"Documenti", "Documents"}.pick_folder());
    auto dest = co_await batch_destination(ctx, category, name, reference);
    if (!dest) co_return std::unexpected(dest.error());
    co_return destination_json(*dest);
}

asio::awaitable<void> cancel_batch(TidyContext& ctx, std::uint64_t batch_id) {
    std::optional<PendingBatch> taken;
    {
        auto hold = co_await ctx.pending.hold();
        // A page left from an older batch must not drop the newer one.
        if (hold.batch() && hold.batch()->id != batch_id) co_return;
        // Moving from the optional would leave it engaged with an emptied batch, and the store
        // would still look occupied; exchange really clears it. With no batch stored this does
        // nothing and the window is closed all the same.
        taken = std::exchange(hold.batch(), std::nullopt);
    }
    schedule_preview_close(ctx, std::chrono::milliseconds(100));
    // A running reading keeps its own animation.
    if (!ctx.pet.is_reading()) ctx.pet.set_anim(PetAnim::idle);
}

// Takes three separate holds: one to copy out the source, one to read the destination after the
// analysis, one to write the result. The batch id is checked under each, since a cancel or a new
// batch can come in between; in that case the new result is discarded.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> reclassify_item(TidyContext& ctx,
                                                                                  std::uint64_t batch_id,
                                                                                  std::uint32_t item_id) {
    fs::path source;
    std::string original_name;
    {
        auto hold = co_await ctx.pending.hold();
        auto& batch = hold.batch();
        // Points into the stored batch, so it is valid only under this hold; the source and name
        // are copied out for use afterwards.
        const BatchItem* item = nullptr;
        if (batch && batch->id == batch_id) {
            for (const auto& i : batch->items) {
                if (i.id == item_id) item = &i;
            }
        }
        if (!item) co_return std::unexpected(no_longer_valid_text());
        source = item->source.empty() ? fs::path(item->source_path) : item->source;
        original_name = item->original_name;
    }
    const Config settings = ctx.settings.current();
    const auto unavailable = std::unexpected(model_unavailable_message(ctx.model.total_ram, settings.hardware.allow_low_ram));
    if (!model_ready(settings.model, ctx.model.models_dir, ctx.model.total_ram, settings.hardware.allow_low_ram)) {
        co_await model_wait_message(ctx);
        co_return unavailable;
    }
    ctx.pet.set_anim(PetAnim::read);
    auto languages = co_await usable_ocr_languages(ctx, settings);
    AnalyzeRequest request{source, original_name, std::move(languages),
                           ExtractLimits{settings.extract.max_chars, settings.extract.max_pages}};
    auto outcome = co_await analyze_file(ctx, std::move(request));
    note_gpu_failure(ctx.model);
    // Set before the outcome is examined, so each return below leaves the pet idle.
    ctx.pet.set_anim(PetAnim::idle);
    if (!outcome) {
        // The model passed the check above but can be gone by the time it is used; the answer is
        // then the same as for a failed check.
        if (outcome.error().kind == LlmError::Kind::ModelMissing) {
            co_await model_wait_message(ctx);
            co_return unavailable;
        }
        commands_log()->error("riclassificazione: {}", outcome.error().display());
        co_return std::unexpected(std::string(pick("Analisi non riuscita: riprova tra poco.", "Analysis failed: try again in a moment.")));
    }
    // The result is gathered here, apart from the stored item. Without an analysis the file gets a
    // to-check name; an unreadable file returns its reason and leaves the stored item as it was.
    BatchItem fresh;
    OcrNote ocr;
    if (auto* read = std::get_if<Analysed>(&*outcome)) {
        fresh.status = ItemStatus::ok;
        fresh.proposed_name = proposed_file_name(read->classified.analysis, original_name);
        fresh.analysis = read->classified.analysis;
        ocr = read->ocr;
    } else if (auto* not_read = std::get_if<NotAnalysed>(&*outcome)) {
        fresh.status = not_read->status;
        fresh.proposed_name = to_check_file_name(original_name);
        ocr = not_read->ocr;
    } else if (auto* silent = std::get_if<NoAnswer>(&*outcome)) {
        fresh.status = ItemStatus::llm_failed;
        fresh.proposed_name = to_check_file_name(original_name);
        ocr = silent->ocr;
    } else {
        co_return std::unexpected(std::get<Unreadable>(*outcome).reason);
    }
    fresh.ocr = ocr.kind == OcrNote::Kind::used;
    if (ocr.kind == OcrNote::Kind::failed) fresh.ocr_error = ocr.message;

    fs::path destination;
    {
        auto hold = co_await ctx.pending.hold();
        if (!hold.batch() || hold.batch()->id != batch_id) co_return std::unexpected(no_longer_valid_text());
        destination = hold.batch()->destination.empty() ? fs::path(hold.batch()->destination_dir)
                                                        : hold.batch()->destination;
    }
    // Listing a folder can block, so it runs on the pool, with its own copy of the path.
    auto listing = [destination] { return existing_names(destination); };
    auto taken = co_await blocking_job(ctx.runtime, std::move(listing));
    if (!taken) {
        commands_log()->error("nomi nella destinazione: {}", taken.error());
        co_return std::unexpected(internal_error_text());
    }
    auto hold = co_await ctx.pending.hold();
    auto& batch = hold.batch();
    BatchItem* item = nullptr;
    if (batch && batch->id == batch_id) {
        for (auto& i : batch->items) {
            // The other items' names count as taken, but not this item's old one, so it may keep
            // its name. With "a.pdf" here and "b.pdf" beside it, a new "a.pdf" stays unless the
            // folder has one, while a new "b.pdf" must change.
            if (i.id == item_id) item = &i;
            else taken->insert(name_key(i.proposed_name));
        }
    }
    if (!item) co_return std::unexpected(no_longer_valid_text());
    // The hold lasts from collecting the names to this write, so no other holder can claim the
    // same name in between.
    item->proposed_name = unique_name_in(fresh.proposed_name, *taken);
    item->status = fresh.status;
    item->analysis = std::move(fresh.analysis);
    item->ocr = fresh.ocr;
    item->ocr_error = std::move(fresh.ocr_error);
    item->duplicate_of.reset();
    co_return item_to_json(*item);
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> test_destination(TidyContext& ctx,
                                                                                   std::string template_text,
                                                                                   Category category) {
    const std::string trimmed(trim_unicode(template_text));
    // A blank template skips the check and is tried as an empty one.
    if (!trimmed.empty()) {
        if (auto checked = check_destination_template(trimmed); !checked) co_return std::unexpected(checked.error().message());
    }
    // The template goes into a local copy of the settings; the stored ones are only read.
    Config copy = ctx.settings.current();
    copy.organizer.destinations[category] = trimmed;
    const Config current = ctx.settings.current();
    auto host = join_category_names(copy.organizer.destination_root, copy.organizer.destinations, current.organizer,
                                    ctx.portable_folder.has_value(), ctx.machine);
    if (host) copy.organizer.host_paths_machine = *host;
    // Captures copies because it runs on the blocking pool. The example uses a sample folder name,
    // today's date and no reference date.
    auto example = [copy, places = ctx.places(), category, probes = ctx.probes, timeout = ctx.tuning.probe_timeout] {
        ProbeSession session(probes, timeout);
        return resolve_destination(copy, places, category, pick("Esempio", "Example"), std::nullopt, local_today(),
                                   session);
    };
    auto resolved = co_await blocking_job(ctx.runtime, std::move(example));
    // Two layers of failure: the outer one means the job itself broke and is logged behind a
    // general text, the inner one is the resolver's own message and goes to the user.
    if (!resolved) {
        commands_log()->error("esempio di destinazione: {}", resolved.error());
        co_return std::unexpected(internal_error_text());
    }
    if (!*resolved) co_return std::unexpected(resolved->error());
    co_return destination_json(**resolved);
}

}  // namespace norvik::organizer
