#include "app/model/run_model.h"

#include "core/gb_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "llm/model_files.h"

namespace norvik::app {
namespace {

constexpr BiText kSmallForToday{"Questo computer ha {} di memoria: per oggi uso {}.",
                                "This computer has {} of memory: today I'm using {}."};
constexpr BiText kShortOnMemory{
    "Questo computer ha poca memoria per il mio cervello grande: sarò lenta. Puoi scegliere quello piccolo nelle "
    "Impostazioni, Modello.",
    "This computer is short on memory for my big brain: I'll be slow. You can pick the small one in Settings, "
    "Model."};

// Puts a backslash before quotes and backslashes, so a"b comes out as "a\"b"; other characters
// pass unchanged.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string gpu_debug_text(const std::optional<platform::GpuInfo>& gpu) {
    if (!gpu) return "None";
    return "Some(GpuInfo { name: " + debug_quoted(gpu->name) + ", vram: " + std::to_string(gpu->vram) +
        ", unified: " + (gpu->unified ? "true" : "false") + " })";
}

RunModel choose_run_model(const Config& config, const std::filesystem::path& models_dir,
                          const platform::MemoryInfo& memory) {
    const auto lg = log::get("norvik_lib");
    lg->info("memoria: {} totali, {} libera, GPU {}", format_gb(memory.total_ram), format_gb(memory.available_ram),
             gpu_debug_text(memory.gpu));

    RunModel chosen{config.model, config.llm.ctx_size, std::nullopt};
    const auto entry = catalogue_entry_by_digest(config.model.sha256);
    // The configured model stays when its digest is not in the catalogue, when the total memory
    // reads 0, or when it reaches the minimum; exactly the minimum is enough.
    if (!entry || memory.total_ram == 0 || memory.total_ram >= entry->min_ram) return chosen;

    const std::string total = format_gb(memory.total_ram);
    if (catalogue_model_present(models_dir, kSmallModel)) {
        lg->info("modello di questa sessione: {} (quello scelto non sta in {} di RAM)", kSmallModel.id, total);
        // Model and context size change together: the configured context size belongs to the model
        // being set aside. The notice takes the total first, then the label.
        return {model_config_from_catalogue(kSmallModel), kSmallModel.ctx_size,
                fill(kSmallForToday.pick(), {total, kSmallModel.label})};
    }
    lg->warn("il modello scelto è grande per {} di RAM e non c'è un ripiego", total);
    // With no small model on disk the configured one still runs, and only the notice is added.
    chosen.notice = std::string(kShortOnMemory.pick());
    return chosen;
}

ModelServerPaths model_server_paths(const AppPaths& paths, const ModelConfig& run_model, bool demo) {
    ModelServerPaths p;
    p.server = paths.resource_dir / "llama-server";
    p.libraries = paths.libraries_dir;
    p.model = model_path(run_model, paths.models_dir);
    p.log = paths.logs_dir() / "llama-server.log";
    // With data in /x/demo/data, a demo run uses /x/demo/llama-server.pid; any other run keeps the
    // file inside its data folder.
    p.pid_file = (demo ? paths.data_dir.parent_path() : paths.data_dir) / "llama-server.pid";
    return p;
}

}  // namespace norvik::app
