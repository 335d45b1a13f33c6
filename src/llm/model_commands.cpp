/*
 * Carries out the requests to read the hardware report, choose a model and delete a model. Each of
 * them answers with a newly read hardware report on success, or with an error. Choosing checks the
 * catalogue, memory and the report before it changes settings or downloads, then keeps, switches
 * to or downloads the model. Deleting first refuses models in use, then stops the model's own
 * download and waits for it before removing files.
 */
#include "llm/model_commands.h"

#include <thread>

#include "core/ascii_text.h"
#include "core/language.h"
#include "llm/download/download_task.h"
#include "llm/loggers.h"
#include "llm/model_files.h"
#include "llm/model_switch.h"

namespace norvik {
namespace fs = std::filesystem;

namespace {

std::string unknown_model() { return std::string(pick("Non conosco questo modello.", "I don't know this model.")); }

std::string internal_error() {
    return std::string(pick("Errore interno: riprova tra un attimo.", "Internal error: try again in a moment."));
}

// Compares component by component without asking the disk: "models//a" equals "models/a", but a
// symbolic link and its target count as different.
bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

asio::awaitable<ModelCommandResult> get_hardware(ModelContext& ctx) { co_return co_await read_hardware(ctx); }

// The refusals come first, so an unknown, too large or blocked model leaves the settings and the
// running download alone. Once model_proposed has been saved, a later failure does not take it
// back.
asio::awaitable<ModelCommandResult> set_model(ModelContext& ctx, std::string id) {
    const auto chosen = catalogue_entry_by_id(id);
    if (!chosen) co_return std::unexpected(unknown_model());
    if (!memory_allows_model(ctx.total_ram, ctx.settings.current().hardware.allow_low_ram)) {
        co_return std::unexpected(low_memory_text(ctx.total_ram));
    }
    auto report = co_await read_hardware(ctx);
    if (!report) co_return report;
    for (const auto& entry : report->models) {
        if (entry.id == chosen->id && entry.blocked) co_return std::unexpected(*entry.blocked);
    }
    auto proposed =
        ctx.settings.update(pick("la tua risposta", "your answer"), [](Config& c) { c.hardware.model_proposed = true; });
    if (!proposed) co_return std::unexpected(proposed.error());
    // Ends a download of another model but lets one of the chosen model go on. Digests are
    // compared without regard to case, so "AB12" and "ab12" are the same model.
    ctx.downloads.abort_current_if(
        [&](const DownloadState& s) { return !equal_ignoring_ascii_case(s.id, chosen->sha256); });

    const Config settings = ctx.settings.current();
    const auto configured = catalogue_entry_by_digest(settings.model.sha256);
    // Three cases: the model is already configured and at most needs its download resumed or
    // started; it is on disk but not configured, so it is switched to now; or it must be
    // downloaded. A configured digest outside the catalogue leaves configured empty and falls to
    // the last two.
    if (configured && configured->id == chosen->id) {
        if (!model_ready(settings.model, ctx.models_dir, ctx.total_ram, settings.hardware.allow_low_ram)) {
            ensure_model_download(ctx);
        }
    } else if (catalogue_model_present(ctx.models_dir, *chosen)) {
        if (auto applied = co_await apply_model_choice(ctx, *chosen); !applied) {
            co_return std::unexpected(applied.error());
        }
    } else {
        spawn_model_download(ctx, model_config_from_catalogue(*chosen), *chosen);
    }
    co_return co_await read_hardware(ctx);
}

asio::awaitable<ModelCommandResult> delete_model(ModelContext& ctx, std::string id) {
    const auto entry = catalogue_entry_by_id(id);
    if (!entry) co_return std::unexpected(unknown_model());
    const ModelConfig config = model_config_from_catalogue(*entry);
    const fs::path path = model_path(config, ctx.models_dir);
    if (ctx.models_read_only) {
        co_return std::unexpected(std::string(
            pick("Nella demo non tocco i modelli sul disco.", "In the demo I don't touch the models on disk.")));
    }

    // The two refusals below apply only when the model is present. Otherwise the deletion goes on,
    // even for the configured model, and clears what a partial download left.
    if (catalogue_model_present(ctx.models_dir, *entry)) {
        const auto configured = catalogue_entry_by_digest(ctx.settings.current().model.sha256);
        if (configured && configured->id == entry->id) {
            co_return std::unexpected(std::string(
                pick("È il modello in uso: prima scegline un altro.", "It's the model in use: pick another one first.")));
        }
        // The settings and the session can differ: a model no longer configured may still be the
        // one the runtime has active, so its path is checked as well.
        if (same_path(path, ctx.llm.active_model().path)) {
            co_return std::unexpected(std::string(
                pick("Il modello è in uso in questa sessione: chiudi Norvik e riaprila, poi riprova.",
                     "The model is in use in this session: close Norvik and reopen it, then try again.")));
        }
    }
    ctx.downloads.abort_current_if([&](const DownloadState& s) { return s.id == entry->sha256; });
    {
        std::lock_guard lock(ctx.downloads.error_mutex);
        ctx.downloads.last_error.reset();
    }
    // The cancelled transfer must let go of the files before they are removed.
    co_await join_cancelled_downloads(ctx, model_file_name(config));

    std::expected<void, std::error_code> removed;
    try {
        // The removal may sleep between attempts, so it runs off the task loop. Capturing by
        // reference works because path and entry live in this coroutine's frame, which stays
        // suspended until the work ends.
        removed = co_await ctx.runtime.run_blocking([&] { return delete_model_files(path, *entry); });
    } catch (const std::exception& e) {
        llm::commands_log()->error("eliminazione del modello interrotta: {}", e.what());
        co_return std::unexpected(internal_error());
    }
    if (!removed) {
        llm::commands_log()->error("eliminazione del modello {}: {}", entry->id, removed.error().message());
        co_return std::unexpected(
            std::string(pick("Impossibile eliminare il file del modello: forse è aperto da un altro programma.",
                             "Couldn't delete the model file: maybe another program has it open.")));
    }
    co_return co_await read_hardware(ctx);
}

// Removes the model file, the partial download and its marker, in that order. A missing file is no
// error, so a repeated call succeeds. Each file gets up to 11 attempts with 10 pauses between
// them: with a retry_pause of 100 ms, about one second. The first file that still fails ends the
// call, and files removed before it stay removed.
std::expected<void, std::error_code> delete_model_files(const fs::path& model_path, const ModelInfo& info,
                                                        std::chrono::milliseconds retry_pause) {
    const fs::path folder = model_path.parent_path();
    const fs::path partial = partial_file_path(model_config_from_catalogue(info), folder);
    const fs::path paths[] = {model_path, partial, marker_path(partial)};
    for (const auto& p : paths) {
        for (int attempt = 1;; ++attempt) {
            std::error_code ec;
            const bool removed = fs::remove(p, ec);
            if (!ec) {
                if (removed) llm::commands_log()->info("eliminato {}", p.string());
                break;
            }
            if (attempt == 11) return std::unexpected(ec);
            std::this_thread::sleep_for(retry_pause);
        }
    }
    return {};
}

}  // namespace norvik
