#pragma once
// The picture of this computer that the settings and welcome pages show:
// memory and graphics card, the two catalogue models with their state on
// disk, the recommended one and why, and a running download.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/model_catalogue.h"
#include "llm/download/model_downloads.h"
#include "llm/model_context.h"
#include "platform/system_info.h"

namespace norvik {

inline constexpr std::uint64_t kLargeModelVram = 7346395552ULL;  // its file plus 2 GiB
inline constexpr std::uint64_t kFatFileLimit = 4294967296ULL;      // 4 GiB

struct ModelEntry {
    std::string id;
    std::string label;
    std::uint64_t size = 0;
    std::string license;
    bool present = false;
    bool active = false;
    bool recommended = false;
    std::optional<std::string> blocked;
    std::uint64_t partial = 0;
    std::uint64_t needed_space = 0;
    std::optional<std::string> last_error;
};

struct HardwareReport {
    platform::MemoryInfo mem;
    bool gpu_off = false;
    bool portable = false;
    std::optional<std::string> file_system;
    std::optional<std::uint64_t> free_space;
    std::vector<ModelEntry> models;
    std::optional<std::string> recommended;
    std::string reason;
    bool low_ram = false;
    bool allow_low_ram = false;
    bool custom_model = false;
    std::optional<DownloadProgress> download;
};

struct Recommendation {
    std::optional<ModelInfo> model;  // none: too little memory for any
    std::string reason;              // in the current UI language
    int rule = 0;                    // which rule decided (1..9), for tests and logs
};

// The recommendation rules, first match wins. `usable_gpu` is the adapter the
// model may use (none when gpu_off).
Recommendation recommend_model(std::uint64_t total_ram, const std::optional<platform::GpuInfo>& usable_gpu,
                               bool gpu_off, bool portable);

// Why a catalogue model cannot be used here, or none.
std::optional<std::string> model_blocked_reason(const ModelInfo& info, const std::optional<std::string>& file_system,
                                                std::uint64_t total_ram);

// Bytes the download still needs with its margin; 0 when the file is complete.
std::uint64_t needed_download_space(const ModelInfo& info, const std::filesystem::path& folder);

// Builds the report; blocking (probes the machine and the disk).
HardwareReport build_hardware_report(ModelContext& ctx);

// The report from the blocking pool, or "Errore interno: riprova tra un attimo.".
asio::awaitable<std::expected<HardwareReport, std::string>> read_hardware(ModelContext& ctx);

nlohmann::ordered_json to_json(const platform::GpuInfo& gpu);
nlohmann::ordered_json to_json(const platform::MemoryInfo& mem);
nlohmann::ordered_json to_json(const DownloadProgress& progress);
nlohmann::ordered_json to_json(const ModelEntry& entry);
nlohmann::ordered_json to_json(const HardwareReport& report);

}  // namespace norvik
