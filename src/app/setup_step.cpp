#include "app/setup_step.h"

#include "app/demo/demo_setup.h"
#include "app/model/run_model.h"
#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/version.h"
#include "llm/classify/prompt.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "platform/app_dirs.h"
#include "platform/gpu_adapter.h"
#include "platform/log_file.h"
#include "platform/own_folder.h"
#include "platform/shell.h"
#include "pet/skin/skin_install.h"
#include "platform/toolkit_log.h"
#include "platform/ui_language.h"
#include "settings/config_load.h"
#include "store/archive_at_start.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

// Setup errors end the start; the user reads them on standard error.
constexpr BiText kFolderNotMade{"impossibile creare la cartella {}: {}", "can't create the folder {}: {}"};
constexpr BiText kLogNotOpened{"impossibile aprire il log in {}: {}", "can't open the log in {}: {}"};
constexpr BiText kNoExecutableFolder{"cartella dell'eseguibile non trovata", "the executable's folder was not found"};

}  // namespace

std::expected<RunFolders, std::string> prepare_run_folders(const StartupContext& ctx) {
    RunFolders f;
    if (ctx.portable_base) {
        f.normal_data = *ctx.portable_base / "data";
    } else {
        auto dir = platform::app_data_dir();
        if (!dir) return std::unexpected(dir.error());
        f.normal_data = *dir;
    }
    f.data = ctx.demo_data_dir ? *ctx.demo_data_dir : f.normal_data;
    f.models = f.normal_data / "models";
    f.logs = f.data / "logs";
    for (const fs::path* dir : {&f.data, &f.models, &f.logs}) {
        // A demo run never creates anything in the normal data folder.
        if (dir == &f.models && ctx.demo_data_dir) continue;
        if (auto made = platform::make_own_folder(*dir); !made) {
            return std::unexpected(fill(kFolderNotMade.pick(), {dir->string(), made.error()}));
        }
    }
    return f;
}

namespace {

void log_run_mode(const StartupContext& ctx, const fs::path& data) {
    const auto lg = log::get("norvik_lib");
    const char* mode = ctx.demo_data_dir ? "demo" : ctx.portable_base ? "portatile" : "normale";
    lg->info("Norvik {} avviata in modalità {}, dati in {}", kVersion, mode, data.string());
    for (const auto& notice : ctx.notices) {
        if (notice.level == StartupNotice::Level::warning) lg->warn("{}", notice.text);
        else lg->info("{}", notice.text);
    }
}

LlmRuntimeOptions runtime_options(const ModelServerPaths& server, const RunModel& run, const Config& config,
                                  const platform::MemoryInfo& memory, const StartupContext& ctx) {
    LlmRuntimeOptions o;
    o.server_path = server.server;
    o.library_dir = server.libraries;
    o.log_path = server.log;
    o.pid_path = server.pid_file;
    o.model_path = server.model;
    o.ctx_size = run.ctx_size;
    o.seed = static_cast<std::uint64_t>(config.llm.seed);
    o.temperature = config.llm.temperature;
    o.cpu_only = config.llm.gpu == GpuMode::off;
    o.mmap = config.llm.mmap;
    o.threads = config.llm.threads;
    o.gpu_failed = config.llm.gpu_failed;
    // A probe that ran and found no card: the server starts on the processor
    // at once instead of first failing on a card that is not there.
    o.no_gpu_found = !ctx.portable_base && !memory.gpu;
    // The warm-up is a real classification, so the server's prompt cache holds
    // the long system prompt before the first document arrives.
    o.warmup_body = [](std::string_view file_name, std::string_view text, float temperature, std::uint64_t seed,
                       std::uint32_t max_tokens) {
        return classify::classification_schema(classify::classification_messages(file_name, text), temperature,
                                               seed, max_tokens);
    };
    return o;
}

}  // namespace

std::expected<SetupOutcome, std::string> setup_app(SetupHooks hooks, StartupContext ctx) {
    // Folders, then the log: from here on every step logs.
    auto folders = prepare_run_folders(ctx);
    if (!folders) return std::unexpected(folders.error());
    if (auto ok = log::init_logging(folders->logs, platform::open_log_file); !ok) {
        return std::unexpected(fill(kLogNotOpened.pick(), {folders->logs.string(), ok.error()}));
    }
    platform::route_toolkit_log_to_file();
    log_run_mode(ctx, folders->data);
    const auto lg = log::get("norvik_lib");

    // Settings, with the UI and folder languages of the run.
    const fs::path settings_file = folders->data / "config.json";
    std::optional<DemoSettings> demo;
    if (ctx.demo_data_dir && ctx.demo_language) {
        demo = DemoSettings{*ctx.demo_language, *ctx.demo_data_dir,
                            [](const ModelConfig& m, const fs::path& dir) { return model_file_present(m, dir); },
                            folders->normal_data / "config.json"};
    }
    auto loaded = load_config_at_start(settings_file, folders->models, ctx.portable_base.has_value(), demo);
    if (!loaded) return std::unexpected(loaded.error().message);

    // The executable's folder holds what ships with the program (llama-server).
    const fs::path exe_dir = hooks.executable.parent_path();
    if (exe_dir.empty()) return std::unexpected(std::string(kNoExecutableFolder.pick()));

    AppPaths paths;
    paths.data_dir = folders->data;
    paths.resource_dir = exe_dir;
    paths.shared_dir = shared_files_dir(exe_dir);
    paths.settings_file = settings_file;
    paths.models_dir = folders->models;
    // Poppler and Tesseract are linked, so no PDF library is looked for:
    // the model server's native libraries sit beside it.
    paths.libraries_dir = exe_dir;
    paths.portable_base = ctx.portable_base;
    paths.demo = ctx.demo_data_dir.has_value();

    // The pet's skin: the shipped copy installed into the data folder when
    // its version differs; the pet page reads the installed one first.
    pet::install_skin(paths.shared_dir / "skin", paths.data_dir / "skin");

    // Demo runs: the sample documents, in the demo language (an automatic
    // one has become the system's by now).
    const std::optional<Language> demo_lang =
        demo ? std::optional{platform::resolve_ui_language(demo->language)} : std::nullopt;
    const auto today = local_today();
    if (demo_lang) prepare_demo_documents(paths.data_dir, *demo_lang, today);

    // Memory and the model of this run. A portable run never probes the
    // graphics adapter; the adapter found here serves the whole run until
    // the machine's display devices change.
    auto gpu = std::make_shared<platform::GpuAdapterCache>();
    const platform::MemoryInfo memory = gpu->memory(!ctx.portable_base);
    const RunModel run = choose_run_model(loaded->config, paths.models_dir, memory);
    const ModelServerPaths server = model_server_paths(paths, run.model, ctx.demo_data_dir.has_value());
    lg->info("llama-server: {}, librerie: {}", server.server.string(), server.libraries.string());
    clear_stale_pid_file(server.pid_file, server.server);

    ArchiveAtStart archive = open_archive_at_start(paths.data_dir / "norvik.db", paths.portable_base);
    if (demo_lang) seed_demo_archive_at_setup(archive.store, *demo_lang, today);

    auto state = std::make_shared<AppState>(hooks.runtime, paths, loaded->config,
                                            runtime_options(server, run, loaded->config, memory, ctx),
                                            archive.store, platform::machine_name(), memory);
    state->model.probes.probe_memory = [gpu](bool with_gpu) { return gpu->memory(with_gpu); };
    // A damaged file stays the user's until the first save has kept a copy.
    if (loaded->config_damaged) state->settings.set_aside_before_first_save();
    state->settings.set_on_storage_gone([lg, exit = hooks.request_exit] {
        lg->error("la cartella dei dati non c'è più: Norvik si chiude senza scrivere altrove");
        if (exit) exit(0);
    });

    // A demo only uses a model already on disk; without one it says so.
    std::optional<std::string> demo_notice;
    if (demo && memory_allows_model(memory.total_ram, loaded->config.hardware.allow_low_ram) &&
        !model_file_present(run.model, paths.models_dir)) {
        lg->info("demo: nessun modello in {}, la demo non ne scarica", paths.models_dir.string());
        demo_notice = std::string(demo_without_model_text());
    }

    return SetupOutcome{std::move(state), {archive.notice, run.notice, loaded->config_damaged, std::move(demo_notice)}};
}

}  // namespace norvik::app
