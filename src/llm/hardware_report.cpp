/*
 * Measures the machine and the models folder, decides which catalogue model suits them, and writes
 * the result as JSON. read_hardware is the asynchronous way in: it runs build_hardware_report on
 * the blocking pool. That function asks the probes first, hands memory and usable card to
 * recommend_model, then walks the catalogue to fill one entry per model. The state it shares with
 * the downloads is their last error, which it reads under a mutex and may clear. The to_json
 * overloads nest, the report's calling those for memory, models and download.
 */
#include "llm/hardware_report.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/gb_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "llm/model_files.h"

namespace norvik {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCommands = "norvik_lib::commands";

// The piece carries its own leading space, so that "graphics card{} has" reads well with a name
// and leaves no double space when the name is missing or blank.
std::string gpu_name_piece(const std::optional<platform::GpuInfo>& gpu) {
    if (!gpu) return {};
    const std::string name(trim_ascii_space(gpu->name));
    return name.empty() ? std::string() : " " + name;
}

}  // namespace

// The order of the tests matters, because each one relies on those before it: memory is known and
// sufficient by the portable rule, and a card is present by the time its memory is compared. Only
// the second rule returns no model.
Recommendation recommend_model(std::uint64_t total, const std::optional<platform::GpuInfo>& usable_gpu, bool gpu_off,
                               bool portable) {
    const std::string T = format_gb(total);
    const std::string S(kSmallModel.label), L(kLargeModel.label);
    // Zero stands for memory that could not be read. Tested after the minimum, it would count as
    // too little and leave the user without a model.
    if (total == 0) {
        return {kSmallModel,
                fill(pick("Non riesco a leggere la memoria di questo computer: per prudenza consiglio {}, che va bene "
                          "ovunque.",
                          "I can't read this computer's memory: to be safe I recommend {}, which works everywhere."),
                     {S}),
                1};
    }
    // The "6" in the text is written by hand, not taken from kMinTotalRam: the two must change
    // together.
    if (total < kMinTotalRam) {
        return {std::nullopt,
                fill(pick("Questo computer ha {} di memoria: sotto i {} GB un modello lo rallenterebbe troppo, quindi "
                          "il riordino resta spento.",
                          "This computer has {} of memory: below {} GB a model would slow it down too much, so tidying "
                          "up stays off."),
                     {T, "6"}),
                2};
    }
    // Decided before the card is looked at, so a portable copy gets the small model even on a
    // machine that could run the large one.
    if (portable) {
        return {kSmallModel,
                fill(pick("Nella versione portatile parto da {}, che gira bene su quasi tutti i computer. {} si può "
                          "scegliere a mano.",
                          "In the portable version I start with {}, which runs well on almost any computer. {} can be "
                          "chosen by hand."),
                     {S, L}),
                3};
    }
    // Here too the "16" in the text is separate from kLargeModel.min_ram and must follow it.
    if (total < kLargeModel.min_ram) {
        return {kSmallModel,
                fill(pick("Con {} di memoria il modello giusto è {}: {} ne vuole almeno {} GB.",
                          "With {} of memory the right model is {}: {} needs at least {} GB."),
                     {T, S, L, "16"}),
                4};
    }
    // Same model as the next rule, but another explanation: a card exists and is not being used.
    // It has to come first, since the next test would also match.
    if (!usable_gpu && gpu_off) {
        return {kSmallModel,
                fill(pick("{} di memoria, ma la scheda video non ha funzionato con il modello (o è spenta in "
                          "config.json): sul solo processore {} sarebbe troppo lento. Consiglio {}.",
                          "{} of memory, but the graphics card didn't work with the model (or it's turned off in "
                          "config.json): on the processor alone {} would be too slow. I recommend {}."),
                     {T, L, S}),
                5};
    }
    if (!usable_gpu) {
        return {kSmallModel,
                fill(pick("{} di memoria ma nessuna scheda video adatta: sul solo processore {} sarebbe troppo lento. "
                          "Consiglio {}.",
                          "{} of memory but no suitable graphics card: on the processor alone {} would be too slow. I "
                          "recommend {}."),
                     {T, L, S}),
                6};
    }
    // The two returns above leave usable_gpu set, so it can be dereferenced from here on.
    const std::string N = gpu_name_piece(usable_gpu);
    const std::string V = format_gb(usable_gpu->vram);
    // A card of 8 GiB (8589934592 bytes) passes the limit of 7346395552, one of 6 GiB (6442450944)
    // does not. Memory shared with the processor must pass it as well, as this test comes before
    // the unified one.
    if (usable_gpu->vram < kLargeModelVram) {
        return {kSmallModel,
                fill(pick("{} di memoria, ma la scheda video{} ha {}: per {} ne servono almeno {}. Consiglio {}.",
                          "{} of memory, but the graphics card{} has {}: {} needs at least {}. I recommend {}."),
                     {T, N, V, L, format_gb(kLargeModelVram), S}),
                7};
    }
    if (usable_gpu->unified) {
        return {kLargeModel,
                fill(pick("{} di memoria condivisa con la grafica{}: questo computer regge {}, il modello più capace.",
                          "{} of memory shared with the graphics{}: this computer can handle {}, the most capable "
                          "model."),
                     {T, N, L}),
                8};
    }
    return {kLargeModel,
            fill(pick("{} di memoria e la scheda video{} con {}: questo computer regge {}, il modello più capace.",
                      "{} of memory and the graphics card{} with {}: this computer can handle {}, the most capable "
                      "model."),
                 {T, N, V, L}),
            9};
}

// The disk is judged before the memory, so when both stand in the way only the disk is named. An
// unknown file system or a total of 0 blocks nothing.
std::optional<std::string> model_blocked_reason(const ModelInfo& info, const std::optional<std::string>& file_system,
                                                std::uint64_t total) {
    if (file_system) {
        const std::string fsname = ascii_lower(trim_ascii_space(*file_system));
        // Whole names are compared, so "exfat" does not match although it contains "fat".
        const bool fat = fsname == "fat" || fsname == "vfat" || fsname == "fat16" || fsname == "fat32" ||
                         fsname == "msdos";
        // The largest file FAT32 can hold is one byte short of 4 GiB, so a size equal to the limit
        // is already too big.
        if (fat && info.size >= kFatFileLimit) {
            return fill(pick("La cartella dei modelli è su un disco FAT32, che non contiene file oltre i 4 GB: per {} "
                             "serve un disco in exFAT o NTFS.",
                             "The models folder is on a FAT32 disk, which can't hold files over 4 GB: {} needs a disk "
                             "formatted as exFAT or NTFS."),
                        {info.label});
        }
    }
    if (total != 0 && total < info.min_ram) {
        // Rounds up to whole GiB and then to an even number: a minimum of 14.2 GiB becomes 15,
        // then 16, while exactly 6 GiB stays 6.
        std::uint64_t gib = (info.min_ram + (1ULL << 30) - 1) >> 30;
        if (gib % 2 == 1) ++gib;
        return fill(pick("Servono almeno {} GB di memoria (qui {}).", "At least {} GB of memory needed (here {})."),
                    {std::to_string(gib), format_gb(total)});
    }
    return std::nullopt;
}

std::uint64_t needed_download_space(const ModelInfo& info, const fs::path& folder) {
    const ModelConfig model = model_config_from_catalogue(info);
    if (model_file_present(model, folder)) return 0;
    const std::uint64_t partial = partial_download_size(model, folder);
    // Only bytes that are both recorded in the marker and present on disk count as downloaded.
    // With a size of 1000, a partial file of 600 and a marker of 400, the result is 600 plus the
    // margin.
    std::uint64_t trusted = std::min(read_marker(marker_path(partial_file_path(model, folder))), partial);
    // A count beyond the model's size cannot belong to it. Starting from zero also keeps the
    // unsigned subtraction below from wrapping round.
    if (trusted > info.size) trusted = 0;
    return info.size - trusted + kDownloadMargin;
}

HardwareReport build_hardware_report(ModelContext& ctx) {
    HardwareReport report;
    report.portable = ctx.portable;
    report.mem = ctx.probes.probe_memory(!ctx.portable);
    const std::uint64_t T = report.mem.total_ram;

    // The models folder may not exist yet; its parent then stands in for it in the disk questions.
    std::error_code ec;
    fs::path query = ctx.models_dir;
    if (!fs::exists(ctx.models_dir, ec) && ctx.models_dir.has_parent_path()) query = ctx.models_dir.parent_path();
    report.file_system = ctx.probes.volume_file_system(query);
    // A failure here does not stop the report: free_space stays empty and comes out as null.
    if (const auto free = ctx.probes.free_disk_space(query)) {
        report.free_space = *free;
    } else {
        log::get(kCommands)->warn("spazio libero dei modelli: {}", free.error().message);
    }

    const Config settings = ctx.settings.current();
    // Any one of three is enough: the setting, a failure saved earlier, or one seen in this run.
    const bool gpu_refused = settings.llm.gpu == GpuMode::off || settings.llm.gpu_failed || ctx.llm.gpu_failed.load();
    // True only when a card was found, so a computer without one gets the "no suitable graphics
    // card" reason.
    report.gpu_off = report.mem.gpu.has_value() && gpu_refused;
    const std::optional<platform::GpuInfo> usable = report.gpu_off ? std::nullopt : report.mem.gpu;

    const Recommendation rec = recommend_model(T, usable, report.gpu_off, ctx.portable);
    if (rec.model) report.recommended = std::string(rec.model->id);
    report.reason = rec.reason;

    // The configured model is recognised by its digest. Without a match it is a custom one, and no
    // catalogue entry is marked active.
    const auto configured = catalogue_entry_by_digest(settings.model.sha256);
    report.custom_model = !configured;
    report.download = ctx.downloads.progress_view();
    std::optional<std::pair<std::string, std::string>> failure;
    {
        // Copied so that the mutex is not held during the disk checks in the loop.
        std::lock_guard lock(ctx.downloads.error_mutex);
        failure = ctx.downloads.last_error;
    }

    for (const ModelInfo* info : kModelCatalogue) {
        ModelEntry e;
        e.id = info->id;
        e.label = info->label;
        e.size = info->size;
        e.license = info->license;
        e.present = catalogue_model_present(ctx.models_dir, *info);
        e.active = configured && configured->id == info->id;
        e.recommended = rec.model && rec.model->id == info->id;
        e.blocked = model_blocked_reason(*info, report.file_system, T);
        e.partial = partial_download_size(model_config_from_catalogue(*info), query);
        e.needed_space = needed_download_space(*info, query);
        // The first half of the pair is the digest of the model that failed, the second the
        // message.
        if (failure && equal_ignoring_ascii_case(failure->first, info->sha256)) {
            // A failure is over once the model's file is in place, come since
            // or put there by hand: it would only say what is no longer true.
            if (e.present) {
                // The lock was released after the copy, so a newer error may have been stored
                // meanwhile. It is cleared only if it is still the same pair.
                std::lock_guard lock(ctx.downloads.error_mutex);
                if (ctx.downloads.last_error == failure) ctx.downloads.last_error.reset();
            } else {
                e.last_error = failure->second;
            }
        }
        report.models.push_back(std::move(e));
    }
    // Unreadable memory (0) does not count as low, in line with the first recommendation rule.
    report.low_ram = T > 0 && T < kMinTotalRam;
    report.allow_low_ram = settings.hardware.allow_low_ram;
    return report;
}

// The work holds ctx by reference, so ctx must live until the await ends. An exception goes to the
// log in detail, and the caller gets only a general text in the UI language.
asio::awaitable<std::expected<HardwareReport, std::string>> read_hardware(ModelContext& ctx) {
    try {
        co_return co_await ctx.runtime.run_blocking([&ctx] { return build_hardware_report(ctx); });
    } catch (const std::exception& e) {
        log::get(kCommands)->error("lettura dell'hardware interrotta: {}", e.what());
        co_return std::unexpected(
            std::string(pick("Errore interno: riprova tra un attimo.", "Internal error: try again in a moment.")));
    }
}

// The ordered type keeps the keys in the order they are assigned, here and in the overloads below.
nlohmann::ordered_json to_json(const platform::GpuInfo& gpu) {
    nlohmann::ordered_json j;
    j["name"] = gpu.name;
    j["vram"] = gpu.vram;
    j["unified"] = gpu.unified;
    return j;
}

nlohmann::ordered_json to_json(const platform::MemoryInfo& mem) {
    nlohmann::ordered_json j;
    j["total_ram"] = mem.total_ram;
    j["available_ram"] = mem.available_ram;
    j["gpu"] = mem.gpu ? to_json(*mem.gpu) : nlohmann::ordered_json(nullptr);
    return j;
}

namespace {
// An empty optional is written as null, so its key is there in either case.
template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json to_json(const DownloadProgress& p) {
    nlohmann::ordered_json j;
    j["id"] = p.id;
    j["done"] = p.done;
    j["total"] = p.total;
    j["eta_secs"] = optional_json(p.eta_secs);
    j["speed_bps"] = optional_json(p.speed_bps);
    j["retrying"] = p.retrying;
    return j;
}

nlohmann::ordered_json to_json(const ModelEntry& e) {
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["label"] = e.label;
    j["size"] = e.size;
    j["license"] = e.license;
    j["present"] = e.present;
    j["active"] = e.active;
    j["recommended"] = e.recommended;
    j["blocked"] = optional_json(e.blocked);
    j["partial"] = e.partial;
    j["needed_space"] = e.needed_space;
    j["last_error"] = optional_json(e.last_error);
    return j;
}

nlohmann::ordered_json to_json(const HardwareReport& r) {
    nlohmann::ordered_json j;
    j["mem"] = to_json(r.mem);
    j["gpu_off"] = r.gpu_off;
    j["portable"] = r.portable;
    j["file_system"] = optional_json(r.file_system);
    j["free_space"] = optional_json(r.free_space);
    // Set to an array first, so that an empty list gives [] and not null.
    j["models"] = nlohmann::ordered_json::array();
    for (const auto& e : r.models) j["models"].push_back(to_json(e));
    j["recommended"] = optional_json(r.recommended);
    j["reason"] = r.reason;
    j["low_ram"] = r.low_ram;
    j["allow_low_ram"] = r.allow_low_ram;
    j["custom_model"] = r.custom_model;
    // Goes through the overload above, because optional_json needs a value the JSON type can take
    // directly.
    j["download"] = r.download ? to_json(*r.download) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace norvik
