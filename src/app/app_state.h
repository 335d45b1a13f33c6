#pragma once
// The application-wide state every command and task reaches. Built once by
// the setup step and never replaced; each member that changes has its own
// lock or is atomic, so no lock covers the whole state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_paths.h"
#include "llm/classify/runtime_model.h"
#include "core/async_lock.h"
#include "core/stop_signal.h"
#include "llm/download/model_downloads.h"
#include "llm/llm_runtime.h"
#include "llm/model_context.h"
#include "organizer/tidy_context.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"
#include "store/store.h"

namespace norvik::app {

struct AppState {
    AppState(Runtime& runtime, AppPaths app_paths, Config config, LlmRuntimeOptions llm_options,
             std::shared_ptr<Store> archive, std::string machine_name, platform::MemoryInfo memory_info)
        : paths(std::move(app_paths)),
          settings(paths.settings_file, std::move(config)),
          llm(runtime, std::move(llm_options)),
          store(std::move(archive)),
          machine(std::move(machine_name)),
          memory(memory_info),
          history_lock(runtime.executor()),
          model{runtime, settings_access_over(settings), llm, downloads, paths.models_dir, memory.total_ram,
                paths.portable(), {}, {}},
          tidy(runtime, settings, model, store, machine, paths.portable_base, stop_reading, next_batch_id, history_lock) {
        tidy.model_access.chat_model = [this] { return std::make_unique<classify::RuntimeChatModel>(llm); };
        model.models_read_only = paths.demo;
    }

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const AppPaths paths;
    SettingsStore settings;      // the current Config and the settings save lock
    LlmRuntime llm;              // idle until the model is first needed
    const std::shared_ptr<Store> store;  // null: the archive is off for this run
    const std::string machine;   // "<host>\<user>", recorded with tidy-ups and saved paths
    const platform::MemoryInfo memory;
    ModelDownloads downloads;    // progress, last error and percentage of the model download
    StopSignal stop_reading;     // set to stop the running reading of dropped files
    AsyncLock history_lock;      // the undo lock: one undo of a tidy-up at a time
    std::atomic<std::uint64_t> next_batch_id{1};
    ModelContext model;          // what the model commands and downloads work with
    organizer::TidyContext tidy;  // the tidy-up: pending batch, pet and preview window
};

// The tidy-up's context for a task that may outlive its caller
// (begin_tidy_up): it keeps the whole state alive.
inline std::shared_ptr<organizer::TidyContext> tidy_context(const std::shared_ptr<AppState>& state) {
    return std::shared_ptr<organizer::TidyContext>(state, &state->tidy);
}

}  // namespace norvik::app
