#pragma once
// Everything a tidy-up reaches: the runtime, the settings, the model, the
// archive, this run's places, the stop signal, the pending batch, the pet
// and the preview window. The application keeps one for the run, built from
// its AppState; tests build their own with stand-ins.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>

#include "core/runtime.h"
#include "core/stop_signal.h"
#include "llm/classify/chat_model.h"
#include "llm/llm_error.h"
#include "llm/model_context.h"
#include "organizer/batch.h"
#include "organizer/destinations/path_probe.h"
#include "organizer/destinations/run_places.h"
#include "organizer/neighbours.h"
#include "organizer/pet_services.h"
#include "platform/file_placing.h"
#include "settings/settings_store.h"
#include "store/store.h"

namespace norvik::extract {
class OcrEngine;
}

namespace norvik::organizer {

class PreviewWindowHost;

// How a classification reaches the model and recovers from a dead or hung
// server. The defaults use the model runtime; tests script them.
struct ModelAccess {
    // The classification's view of the running server; one per request frame.
    std::function<std::unique_ptr<classify::ChatModel>()> chat_model;
    // Whether a failed request is worth one retry (fall_back_to_cpu).
    std::function<asio::awaitable<bool>(LlmError)> recover;
    // Stops a server that timed out (stop_unresponsive_server).
    std::function<asio::awaitable<bool>(LlmError)> stop_unresponsive;
};

// Waits that tests shorten.
struct TidyTuning {
    std::chrono::milliseconds probe_timeout{3000};
    std::chrono::milliseconds preview_retry_pause{50};
    int preview_retries = 40;
    // How often the progress line moves while one file is read.
    std::chrono::milliseconds reading_beat{1000};
};

class TidyContext {
public:
    TidyContext(Runtime& runtime, SettingsStore& settings, ModelContext& model, std::shared_ptr<Store> store,
                std::string machine, std::optional<std::filesystem::path> portable_folder, StopSignal& stop_reading,
                std::atomic<std::uint64_t>& next_batch_id, AsyncLock& undo_lock);
    TidyContext(const TidyContext&) = delete;
    TidyContext& operator=(const TidyContext&) = delete;

    Runtime& runtime;
    SettingsStore& settings;
    ModelContext& model;
    const std::shared_ptr<Store> store;  // null: the archive is off for this run
    const std::string machine;
    const std::optional<std::filesystem::path> portable_folder;
    StopSignal& stop_reading;
    std::atomic<std::uint64_t>& next_batch_id;
    AsyncLock& undo_lock;  // one undo of a tidy-up at a time

    PendingBatchSlot pending;
    const std::shared_ptr<PathProbes> probes = std::make_shared<PathProbes>();

    // Filled before the context is shared; read afterwards.
    PetServices pet = logging_pet_services();
    std::shared_ptr<PreviewWindowHost> preview_host;  // null: no display, no preview
    TidyNeighbours neighbours = default_neighbours();
    ModelAccess model_access;
    // Opens a file with its default application (blocking).
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_file;
    // Makes a folder's entries durable (blocking); tests watch when it happens.
    std::function<std::expected<void, std::error_code>(const std::filesystem::path&)> flush_folder =
        platform::sync_folder;
    extract::OcrEngine* ocr_engine = nullptr;  // null: the system's
    std::filesystem::path pdf_helper_folder;    // empty: the running program's folder
    TidyTuning tuning;

    // This run's places, with the demo folder and the Desktop of the moment.
    RunPlaces places() const;
};

}  // namespace norvik::organizer
