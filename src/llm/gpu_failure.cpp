/*
 * Reacts to a GPU failure flagged at run time: records it in the settings and, if the large model
 * is configured, offers a return to the small one. The offer runs as a detached coroutine that
 * waits, asks the user and, on a yes, switches models or starts a download. All steps share one
 * ModelContext by reference, so it must outlive the delay and the pending question.
 */
#include "llm/gpu_failure.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/language.h"
#include "core/text_util.h"
#include "llm/download/download_task.h"
#include "llm/loggers.h"
#include "llm/model_files.h"
#include "llm/model_switch.h"

namespace norvik {

namespace {
}

void note_gpu_failure(ModelContext& ctx) {
    if (!ctx.llm.gpu_failed.load()) return;
    // A flag already set in the settings ends the call here, so later calls don't repeat the
    // proposal.
    if (ctx.settings.current().llm.gpu_failed) return;
    const auto mark = [](Config& c) { c.llm.gpu_failed = true; };
    if (auto saved = ctx.settings.update("gpu_failed", mark); !saved) {
        // The store has logged the error; the user sees nothing, and the run
        // still behaves as if the flag were saved.
        llm::commands_log()->warn("{}", saved.error());
        ctx.settings.change_in_memory(mark);
    }
    const auto configured = catalogue_entry_by_digest(ctx.settings.current().model.sha256);
    // A digest without a catalogue entry, or one of another model, gets no proposal; the failure
    // is still recorded.
    if (configured && configured->id == kLargeModel.id) {
        asio::co_spawn(ctx.runtime.executor(), propose_small_model(ctx), asio::detached);
    }
}

asio::awaitable<void> propose_small_model(ModelContext& ctx) {
    asio::steady_timer timer(co_await asio::this_coro::executor, ctx.proposal_delay);
    co_await timer.async_wait(asio::use_awaitable);
    if (!ctx.services.ask_question) co_return;
    LlmServices::Question question;
    question.text = fill(pick("La scheda video non funziona con il mio cervello grande: sul processore sono lenta. "
                              "Torno a {}?",
                              "The graphics card doesn't work with my big brain: on the processor I'm slow. Switch "
                              "back to {}?"),
                         {kSmallModel.label});
    question.actions = {{"yes", std::string(pick("Sì, torna", "Yes, switch back"))},
                        {"no", std::string(pick("No, grazie", "No, thanks"))}};
    const auto answer = co_await ctx.services.ask_question(std::move(question));
    if (!answer) {
        llm::commands_log()->warn("proposta del ritorno al 3B non mostrata: {}", answer.error());
        co_return;
    }
    // Two layers are unwrapped: the outer one held no error above, the inner one may be empty when
    // no choice came back. Anything but "yes" leaves the model as it is.
    if (*answer && **answer == "yes") co_await switch_model_and_tell(ctx, kSmallModel);
}

asio::awaitable<void> switch_model_and_tell(ModelContext& ctx, ModelInfo info) {
    // When the model is absent, this only starts its download and returns without applying the
    // choice or reporting success.
    if (!catalogue_model_present(ctx.models_dir, info)) {
        spawn_model_download(ctx, model_config_from_catalogue(info), info);
        co_return;
    }
    auto applied = co_await apply_model_choice(ctx, info);
    if (applied) {
        ctx.services.notify(fill(pick("Fatto: ora uso {}.", "Done: now I'm using {}."), {info.label}),
                            LlmServices::Mood::success, 5000);
    } else {
        ctx.services.error(applied.error());
    }
}

}  // namespace norvik
