/*
 * Builds the state a tidy-up works with and fills in the default ways to reach the model and to
 * open a file. The services handed in as references are not owned, so they must outlive the
 * context.
 */
#include "organizer/tidy_context.h"

#include "platform/shell.h"

namespace norvik::organizer {

TidyContext::TidyContext(Runtime& rt, SettingsStore& settings_store, ModelContext& model_context,
                         std::shared_ptr<Store> archive, std::string machine_name,
                         std::optional<std::filesystem::path> portable, StopSignal& stop,
                         std::atomic<std::uint64_t>& batch_ids, AsyncLock& undos)
    : runtime(rt),
      settings(settings_store),
      model(model_context),
      store(std::move(archive)),
      machine(std::move(machine_name)),
      portable_folder(std::move(portable)),
      stop_reading(stop),
      next_batch_id(batch_ids),
      undo_lock(undos),
      pending(rt.executor()) {
    LlmRuntime& llm = model.llm;
    // Both lambdas hold a reference to the runtime inside the model context, so they must not be
    // called once that context is gone.
    model_access.recover = [&llm](LlmError e) { return fall_back_to_cpu(llm, std::move(e)); };
    model_access.stop_unresponsive = [&llm](LlmError e) { return stop_unresponsive_server(llm, std::move(e)); };
    open_file = [](const std::filesystem::path& path) { return platform::shell_open(path.native()); };
}

RunPlaces TidyContext::places() const { return run_places(portable_folder, machine); }

}  // namespace norvik::organizer
