#include "app/setup_step.h"

#include "core/log.h"
#include "core/version.h"
#include "platform/app_dirs.h"
#include "platform/toolkit_log.h"

namespace norvik::app {
namespace fs = std::filesystem;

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
    std::error_code ec;
    for (const fs::path* dir : {&f.data, &f.models, &f.logs}) {
        // A demo run never creates anything in the normal data folder.
        if (dir == &f.models && ctx.demo_data_dir) continue;
        fs::create_directories(*dir, ec);
        if (ec) return std::unexpected(dir->string() + ": " + ec.message());
    }
    return f;
}

std::expected<RunFolders, std::string> setup_app(StartupContext ctx) {
    auto folders = prepare_run_folders(ctx);
    if (!folders) return folders;
    if (auto ok = log::init_logging(folders->logs); !ok) return std::unexpected(ok.error());
    platform::route_toolkit_log_to_file();
    const auto lg = log::get("norvik_lib");
    const char* mode = ctx.demo_data_dir ? "demo" : ctx.portable_base ? "portatile" : "normale";
    lg->info("Norvik {} avviata in modalità {}, dati in {}", kVersion, mode, folders->data.string());
    for (const auto& notice : ctx.notices) {
        if (notice.level == StartupNotice::Level::warning) lg->warn("{}", notice.text);
        else lg->info("{}", notice.text);
    }
    return folders;
}

}  // namespace norvik::app
