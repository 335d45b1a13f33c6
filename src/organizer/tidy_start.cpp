/*
 * Turns a list of paths into a running reading task, or turns it away. begin_tidy_up checks the
 * count, drops unusable paths, takes the reading slot and hands the rest to a coroutine it does
 * not wait for; the slot travels with a ReadingGuard, whose destructor gives it back. The checks
 * come before the slot is taken, so a refusal has nothing to release. model_wait_message stands
 * apart: it picks the pet's answer by testing memory first, then a read-only model folder, then
 * the download.
 */
#include "organizer/tidy_start.h"

#include <asio/co_spawn.hpp>

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "organizer/destinations/run_places.h"
#include "organizer/loggers.h"
#include "organizer/prepare_batch.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
// The pointer is null after a move or disarm(), so of the guards a reading passes through only the
// one still armed ends it.
ReadingGuard::~ReadingGuard() {
    if (ctx_) ctx_->pet.finish_reading();
}

bool is_usable_dropped_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    // "/home/a.txt" passes, "a.txt" and "//host/a.txt" do not. Only the text is tested, not
    // whether the file exists.
    return s.starts_with('/') && !s.starts_with("//");
}

TidyStart begin_tidy_up(std::shared_ptr<TidyContext> ctx, std::vector<std::filesystem::path> paths, bool quiet) {
    commands_log()->info("drop di {} file", paths.size());
    // Counts the paths as given, before unusable ones are dropped: 200 pass, 201 are refused.
    if (paths.size() > kMaxDroppedFiles) {
        ctx->pet.error(fill(pick("Sono troppi file insieme: dammene al massimo {}.",
                                 "That's too many files at once: give me {} at most."),
                            {std::to_string(kMaxDroppedFiles)}));
        return TidyStart::Refused;
    }
    std::vector<std::filesystem::path> kept;
    for (auto& p : paths) {
        if (is_usable_dropped_path(p)) {
            // Moved only when accepted, so the warning below can still print a refused path.
            kept.push_back(std::move(p));
        } else {
            commands_log()->warn("percorso rifiutato: {}", path_text(p));
        }
    }
    if (kept.empty()) {
        ctx->pet.error(std::string(pick("Non riesco a prendere questi file: trascinali da una cartella del computer.",
                                        "I can't take these files: drag them from a folder on the computer.")));
        return TidyStart::Refused;
    }
    if (!ctx->pet.try_begin_reading()) {
        if (!quiet) {
            ctx->pet.notify(std::string(pick("Un attimo, sto ancora leggendo!", "Just a moment, I'm still reading!")),
                            BubbleMood::info, 3000, std::nullopt);
        }
        return TidyStart::Busy;
    }
    // Takes charge of the slot at once, so an exception in the lines below still gives it back.
    ReadingGuard guard(ctx);
    // Cleared before the stop item shows, so a stop chosen from it always
    // reaches this reading and one left from an earlier reading never does.
    ctx->stop_reading.reset();
    ctx->pet.set_stop_reading_item(true);
    // Fetched before ctx is moved: the order in which arguments are evaluated is not fixed, so
    // reading ctx inside the call could meet an emptied pointer.
    Runtime& runtime = ctx->runtime;
    asio::co_spawn(runtime.executor(), tidy_up_task(std::move(ctx), std::move(guard), std::move(kept)),
                   [](std::exception_ptr failure) {
                       // Nobody awaits the task, so its exception ends here, in the log; a null
                       // pointer means it finished normally.
                       if (!failure) return;
                       try {
                           std::rethrow_exception(failure);
                       } catch (const std::exception& e) {
                           log::get("norvik_lib::commands")->error("riordino interrotto: {}", e.what());
                       } catch (...) {
                           log::get("norvik_lib::commands")->error("riordino interrotto");
                       }
                   });
    return TidyStart::Started;
}

asio::awaitable<void> model_wait_message(TidyContext& ctx) {
    ModelContext& model = ctx.model;
    const Config settings = ctx.settings.current();
    if (!memory_allows_model(model.total_ram, settings.hardware.allow_low_ram)) {
        // The model runtime's low-memory refusal, in the tidy-up's voice.
        ctx.pet.play_for(PetAnim::confused, 4000);
        ctx.pet.notify(low_memory_text(model.total_ram), BubbleMood::info, 9000, std::nullopt);
        co_return;
    }
    if (model.models_read_only) {
        ctx.pet.play_for(PetAnim::confused, 4000);
        ctx.pet.notify(std::string(demo_without_model_text()), BubbleMood::info, 9000, std::nullopt);
        co_return;
    }
    // Offline, the download fails at once and says so itself ("no
    // connection"): "I'm downloading it" would then be untrue.
    if (co_await ensure_model_download_answered(model, DownloadAsker::files)) co_return;
    const std::uint32_t said = model.downloads.percent_said.load();
    // With no percentage yet the bubble shows 0%; 37 gives "37%" and a bar at 0.37.
    const std::uint32_t percent = said == ModelDownloads::kNoPercent ? 0 : said;
    ctx.pet.play_for(PetAnim::confused, 4000);
    ctx.pet.notify(fill(pick("Mi manca ancora il cervello: lo sto scaricando ({}%)",
                             "I don't have my brain yet: I'm downloading it ({}%)"),
                        {std::to_string(percent)}),
                   BubbleMood::progress, 5000, static_cast<float>(percent) / 100.0f);
}

}  // namespace norvik::organizer
