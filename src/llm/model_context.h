#pragma once
// Everything the model commands, the downloads and the model switch work
// with. The application keeps one for the run, built from its AppState.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "llm/download/model_downloads.h"
#include "llm/download/model_transfer.h"
#include "llm/llm_runtime.h"
#include "llm/llm_services.h"
#include "llm/settings_access.h"
#include "platform/system_info.h"

namespace norvik {

// The machine queries behind the hardware report and the downloads.
struct MachineProbes {
    std::function<platform::MemoryInfo(bool)> probe_memory = platform::probe_memory;
    std::function<std::optional<std::string>(const std::filesystem::path&)> volume_file_system =
        platform::volume_file_system;
    FreeSpaceQuery free_disk_space = platform::free_disk_space;
};

struct ModelContext {
    Runtime& runtime;
    SettingsAccess settings;
    LlmRuntime& llm;
    ModelDownloads& downloads;
    std::filesystem::path models_dir;
    std::uint64_t total_ram = 0;  // measured at start-up
    bool portable = false;
    LlmServices services;
    MachineProbes probes;

    // Waits that tests shorten.
    TransferTuning transfer;
    std::array<std::chrono::milliseconds, 5> retry_delays{std::chrono::seconds(5), std::chrono::seconds(15),
                                                          std::chrono::seconds(30), std::chrono::seconds(60),
                                                          std::chrono::seconds(120)};
    std::chrono::milliseconds proposal_delay{6000};
    // How long one who asked for the download waits to hear whether it got
    // under way before speaking of it.
    std::chrono::milliseconds download_answer_wait{3000};

    // A demo run only reads the user's models folder: it never downloads
    // into it nor deletes from it.
    bool models_read_only = false;
};

}  // namespace norvik
