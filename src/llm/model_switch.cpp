/*
 * Carries a model change through three locks, taken in a fixed order: the switch lock, the request
 * permit, then the server lock. The settings are written before the permit is awaited, so a failed
 * save returns with the runtime untouched.
 */
#include "llm/model_switch.h"

#include "core/language.h"
#include "core/log.h"
#include "llm/model_files.h"

namespace norvik {

asio::awaitable<std::expected<void, std::string>> apply_model_choice(ModelContext& ctx, ModelInfo info) {
    auto switch_guard = co_await ctx.llm.switch_lock.lock();

    const ModelConfig chosen = model_config_from_catalogue(info);
    auto saved = ctx.settings.update(pick("la scelta del modello", "the model choice"), [&](Config& c) {
        c.model = chosen;
        c.llm.ctx_size = info.ctx_size;
    });
    if (!saved) co_return std::unexpected(saved.error());

    // A classification or chat answer in progress finishes first.
    auto permit = co_await ctx.llm.request_permit.lock();
    // Set while the permit is held and before the old server goes, so a request let in afterwards
    // finds the new path and context size.
    ctx.llm.set_active_model(ActiveModel{ctx.models_dir / model_file_name(saved->model), info.ctx_size});
    {
        auto slot_lock = co_await ctx.llm.server_lock.lock();
        if (auto& slot = ctx.llm.server_slot()) {
            log::get("norvik_lib::llm")->info("cambio di modello: spengo llama-server");
            kill_llama_server(std::move(slot));
        }
    }
    permit.release();
    log::get("norvik_lib::commands")->info("modello attivo: {}", info.id);
    co_return std::expected<void, std::string>{};
}

}  // namespace norvik
