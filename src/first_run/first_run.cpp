/*
 * Carries out the checks of a program start and the closing steps of the welcome. first_run_check
 * is a chain of stages, and the earlier ones can end it: the welcome window, the memory gate, the
 * proposal of a better suited model, and last the download of a model that is not ready. Two saved
 * flags link one start to the next: welcome_done decides whether the window opens, model_proposed
 * whether the memory message or the proposal is still due. finish_welcome sets both in one update,
 * so going through the welcome also settles the proposal.
 */
#include "first_run/first_run.h"

#include "core/gb_text.h"
#include "core/text_util.h"
#include "llm/download/download_task.h"
#include "llm/gpu_failure.h"
#include "llm/hardware_report.h"
#include "llm/model_files.h"
#include "settings/autostart/autostart_choice.h"
#include "settings/loggers.h"

namespace norvik {
namespace {

std::string your_answer() { return std::string(pick("la tua risposta", "your answer")); }

// A total of 0 leaves the gate open, as does exactly kMinTotalRam. allow_low_ram overrides the
// figure.
bool low_memory_gate(std::uint64_t total_ram, bool allow_low_ram) {
    return total_ram != 0 && total_ram < kMinTotalRam && !allow_low_ram;
}

}  // namespace

std::optional<ModelInfo> current_catalogue_model(const Config& settings) {
    return catalogue_entry_by_digest(settings.model.sha256);
}

platform::MemoryInfo clone_model_choice(const platform::MemoryInfo& figures, bool ignore_adapter) {
    platform::MemoryInfo copy;
    copy.total_ram = figures.total_ram;
    copy.available_ram = figures.available_ram;
    // When the adapter is left out, `gpu` keeps its default value, so recommended_model gets no
    // adapter figures of this machine.
    if (!ignore_adapter) copy.gpu = figures.gpu;
    return copy;
}

std::optional<ModelInfo> recommended_model(const platform::MemoryInfo& figures, bool portable) {
    return recommend_model(figures.total_ram, figures.gpu, false, portable).model;
}

std::expected<Config, std::string> mark_model_proposed(SettingsAccess& settings, std::string_view what) {
    return settings.update(what, [](Config& c) { c.hardware.model_proposed = true; });
}

asio::awaitable<void> first_run_check(FirstRunContext& ctx) {
    ModelContext& m = ctx.model;
    const Config settings = m.settings.current();

    // The flag is not set here but in finish_welcome, so a window that was opened but not finished
    // opens again at the next start. If it cannot be opened, the check goes on with the model.
    if (settings.ui.welcome_done == false) {
        auto opened = co_await ctx.neighbours.open_welcome_window();
        if (opened) {
            settings::commands_log()->info("benvenuto aperto (primo avvio)");
            co_return;
        }
        settings::commands_log()->warn("benvenuto non aperto: {}", opened.error());
    }

    // The settings are read again here, since the wait for the window may have let them change.
    if (low_memory_gate(ctx.memory.total_ram, m.settings.current().hardware.allow_low_ram)) {
        if (settings.hardware.model_proposed) co_return;
        say_size_gb(m);
        // Marked only after the message, and a failed save is just logged: the message then comes
        // again at the next start. Either way the check ends here, so neither the proposal nor the
        // download is reached.
        if (auto marked = mark_model_proposed(m.settings, your_answer()); !marked) settings::commands_log()->warn("{}", marked.error());
        co_return;
    }

    const Config fresh = m.settings.current();
    // The adapter is ignored when it is switched off, when the settings record a failure, or when
    // the runtime's own flag reports one.
    const bool ignore = fresh.llm.gpu == GpuMode::off || fresh.llm.gpu_failed || m.llm.gpu_failed.load();
    const auto rec = recommended_model(clone_model_choice(ctx.memory, ignore), m.portable);
    const auto cur = current_catalogue_model(settings);
    // A model chosen by hand has no catalogue entry, so `cur` is empty and nothing is proposed in
    // its place.
    const bool propose = cur && rec && rec->id != cur->id && !settings.hardware.model_proposed;
    if (propose) {
        const bool present = catalogue_model_present(m.models_dir, *rec);
        const std::string adjective(rec->size > cur->size ? pick("un cervello più preciso", "a more accurate brain")
                                                          : pick("un cervello più leggero", "a lighter brain"));
        AskQuestion question;
        question.text = present ? fill(pick("Questo computer è adatto a {} ({}, già scaricato). Lo uso?",
                                            "This computer suits {} ({}, already downloaded). Shall I use it?"),
                                       {rec->label, adjective})
                                : fill(pick("Questo computer è adatto a {} ({}, {} da scaricare: intanto uso quello di "
                                            "adesso). Lo uso?",
                                            "This computer suits {} ({}, {} to download: meanwhile I keep the current "
                                            "one). Shall I use it?"),
                                       {rec->label, adjective, format_gb(rec->size)});
        question.actions = {{"yes", std::string(pick("Sì, usalo", "Yes, use it"))},
                            {"no", std::string(pick("No, grazie", "No, thanks"))}};
        const AskAnswer answer = co_await ctx.neighbours.ask_question(std::move(question));
        // Three outcomes: an error (not shown), an empty value (no reply) and the id of the chosen
        // action. The first two leave model_proposed unset, so the question returns at the next
        // start, and both go on to the download check.
        if (!answer) {
            settings::commands_log()->warn("proposta del modello non mostrata: {}", answer.error());
        } else if (!*answer) {
            settings::commands_log()->info("proposta del modello senza risposta: la rifaccio al prossimo avvio");
        } else {
            // "no" is marked as well as "yes", and before the switch begins. If the save fails the
            // user is told, but a "yes" is still carried out.
            if (auto marked = mark_model_proposed(m.settings, your_answer()); !marked) {
                say_ask_again_later(ctx.neighbours, marked.error());
            }
            if (**answer == "yes") {
                co_await switch_model_and_tell(m, *rec);
                co_return;
            }
        }
    }

    // The question may have stayed open for long, so the download is decided on the settings of
    // this moment, not on those read before it.
    const Config last = m.settings.current();
    if (!model_ready(last.model, m.models_dir, m.total_ram, last.hardware.allow_low_ram)) ensure_model_download(m);
}

// Saving comes first: if it fails, the error returns before the window is closed, so the welcome
// stays open. With `close` false only the two flags are saved, without any message.
asio::awaitable<std::expected<void, std::string>> finish_welcome(FirstRunContext& ctx, bool close) {
    ModelContext& m = ctx.model;
    const std::string what(pick("la fine del benvenuto", "the end of the welcome"));
    auto saved = m.settings.update(what, [](Config& c) {
        c.ui.welcome_done = true;
        c.hardware.model_proposed = true;
    });
    if (!saved) co_return std::unexpected(saved.error());
    if (!close) co_return std::expected<void, std::string>{};

    // A window that fails to close is only logged, because the flags are already saved and the
    // result still counts as success.
    if (auto closed = ctx.neighbours.close_welcome_window(); !closed) {
        settings::commands_log()->warn("chiusura del benvenuto: {}", closed.error());
    }
    ctx.neighbours.pet_play_for(PetReaction::happy, 2500);
    const Config now = m.settings.current();
    std::string line;
    if (low_memory_gate(ctx.memory.total_ram, now.hardware.allow_low_ram)) {
        line = low_memory_text(ctx.memory.total_ram);
    } else {
        const bool downloading = m.downloads.progress_view().has_value();
        // A ready model takes precedence over a running download, which may be for another model.
        // The last text only announces a later download; nothing is started here.
        if (model_ready(now.model, m.models_dir, m.total_ram, now.hardware.allow_low_ram)) {
            line = pick("Eccomi! Trascinami un documento e lo metto in ordine. Per parlarmi fai doppio clic su di me.",
                        "Here I am! Drag a document onto me and I'll file it. To talk to me, double-click me.");
        } else if (downloading) {
            line = pick("Intanto scarico il mio cervello: ti avviso io quando è pronto.",
                        "Meanwhile I'm downloading my brain: I'll let you know when it's ready.");
        } else {
            line = pick("Va bene: scarico il mio cervello la prossima volta che mi apri o quando mi dai un documento. "
                        "Puoi farlo subito da Impostazioni, Modello.",
                        "All right: I'll download my brain the next time you open me or when you give me a document. "
                        "You can do it now from Settings, Model.");
        }
    }
    ctx.neighbours.pet_notify(line, PetMood::info, 8000);
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> open_welcome(FirstRunContext& ctx) {
    co_return co_await ctx.neighbours.open_welcome_window();
}

}  // namespace norvik
