#include "app/builder.h"

#include <cstdio>

#include <asio/post.hpp>

#include "app/hooks.h"
#include "core/text_util.h"
#include "platform/app_dirs.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace {

void warn(StartupContext& ctx, std::string text) {
    ctx.notices.push_back({StartupNotice::Level::warning, std::move(text)});
}

// Web data never goes to the user's shared folders in portable and demo runs.
shell::WebDataFolders web_folders(const StartupContext& ctx, const shell::AppConfig& config) {
    if (config.folder_override) return {config.folder_override->local_data, config.folder_override->cache};
    if (ctx.demo_data_dir) return shell::web_data_folders(*ctx.demo_data_dir);
    if (auto cache = platform::app_cache_dir()) return shell::web_data_folders(*cache);
    return shell::web_data_folders(std::filesystem::temp_directory_path() / "com.quarnet.norvik");
}

}  // namespace

std::expected<BuildOutcome, std::string> build_application(StartupContext& ctx, const shell::AppConfig& config,
                                                           const std::vector<std::string>& args) {
    auto app = std::make_unique<App>(config);
    App* raw = app.get();

    // Single instance: installed runs outside demo mode only; portable and
    // demo runs have their folder locks.
    if (!ctx.portable_base && !ctx.demo_language) {
        std::expected<platform::InstanceClaim, std::string> claim = std::unexpected(std::string());
        if (auto dir = platform::user_temp_dir()) {
            claim = platform::claim_single_instance(*dir, args, [raw](platform::SecondStart) {
                asio::post(raw->runtime().io(), [raw] { hooks::on_second_instance(*raw); });
            });
        } else {
            claim = std::unexpected(dir.error());
        }
        if (!claim) {
            warn(ctx, fill("istanza unica non garantita: {}", {claim.error()}));
        } else if (claim->handed_over) {
            if (!claim->note.empty()) std::fprintf(stderr, "Norvik: %s\n", claim->note.c_str());
            return BuildOutcome{nullptr, true};
        } else {
            if (!claim->note.empty()) warn(ctx, fill("una seconda apertura non raggiungerà questa: {}", {claim->note}));
            app->adopt_single_instance(std::move(claim->first));
        }
    }

    hooks::manage_builder_states(*app);

    shell::ShellOptions options;
    options.config = &config;
    options.web_data = web_folders(ctx, config);
    options.invoke = [raw](commands::PageCall&& call) { return raw->commands().dispatch(std::move(call)); };
    options.on_drop = [raw](const std::string&, const std::vector<std::filesystem::path>& paths) {
        auto& accepted = raw->accepted_paths();
        accepted.accept(paths);
        return accepted.page_texts(paths);
    };
    if (!shell::display_configured()) {
        // Without any display the program still runs its work and exits in
        // order; it just has no windows to show.
        warn(ctx, "nessuno schermo: Norvik gira senza finestre");
    } else {
        auto sh = shell::Shell::create(std::move(options));
        if (!sh) return std::unexpected(sh.error());
        app->adopt_shell(std::move(*sh));
        app->shell()->create_declared_windows();
    }
    return BuildOutcome{std::move(app), false};
}

}  // namespace norvik::app
