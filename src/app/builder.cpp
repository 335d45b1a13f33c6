#include "app/builder.h"

#include <asio/post.hpp>

#include "app/hooks.h"
#include "app/portable.h"
#include "app/second_start.h"
#include "app/web_folders.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "platform/app_dirs.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace {

constexpr BiText kNoSingleInstance{"istanza unica non garantita: {}", "single instance not guaranteed: {}"};
constexpr BiText kNoSessionLock{"nessun blocco della sessione ({}): una seconda apertura passa dalla cartella dei dati",
                                "no lock of the session ({}): a second start goes through the data folder"};
constexpr BiText kDataFolderUnguarded{
    "non riesce ad assicurarsi di essere l'unica copia aperta sulla sua cartella dei dati ({}).",
    "it can't make sure it's the only copy open on its data folder ({})."};
constexpr BiText kNotWakeable{"una seconda apertura non raggiungerà questa: {}",
                              "a second start will not reach this one: {}"};

// The installed run's data folder, made now: its lock is taken before the
// setup step makes the rest of the folders.
std::expected<std::filesystem::path, std::string> data_folder_made() {
    auto data = platform::app_data_dir();
    if (!data) return data;
    std::error_code ec;
    std::filesystem::create_directories(*data, ec);
    if (ec) return std::unexpected(data->string() + ": " + ec.message());
    return data;
}

}  // namespace

std::expected<BuildOutcome, std::string> build_application(StartupContext& ctx, const shell::AppConfig& config,
                                                           const std::vector<std::string>& args) {
    auto app = std::make_unique<App>(config);
    App* raw = app.get();

    // Single instance: installed runs outside demo mode only; portable and
    // demo runs have their folder locks. One copy per session, and one per
    // data folder whatever session it was started from: two copies on one
    // folder would write over each other's files and stop each other's
    // model server.
    if (!ctx.portable_base && !ctx.demo_language) {
        auto data = data_folder_made();
        if (!data) {
            ctx.notices.push_back(startup_warning(kNoSingleInstance, {data.error()}));
        } else {
            // Without a session folder of its own (another user made it
            // first, say) the data folder's lock still keeps one copy on it.
            auto dir = platform::user_temp_dir();
            if (!dir) ctx.notices.push_back(startup_warning(kNoSessionLock, {dir.error()}));
            auto claim = platform::claim_single_instance(
                dir ? std::optional(*dir) : std::nullopt, *data / kLockFile, args, [raw](platform::SecondStart) {
                    asio::post(raw->runtime().io(), [raw] { hooks::on_second_instance(*raw); });
                });
            if (!claim) return std::unexpected(fill(kDataFolderUnguarded.pick(), {shown_escaped(claim.error())}));
            if (claim->handed_over) {
                // A start that reached no running copy ends as a failed start.
                if (auto why = unreached_copy_text(*claim)) return std::unexpected(std::move(*why));
                return BuildOutcome{nullptr, true};
            }
            if (!claim->note.empty()) ctx.notices.push_back(startup_warning(kNotWakeable, {claim->note}));
            if (!claim->session_lock_error.empty()) {
                ctx.notices.push_back(startup_warning(kNoSessionLock, {claim->session_lock_error}));
            }
            if (!claim->data_lock_error.empty()) {
                ctx.notices.push_back(startup_warning(kNoSingleInstance, {claim->data_lock_error}));
            }
            app->adopt_single_instance(std::move(claim->first));
        }
    }

    hooks::manage_builder_states(*app);

    shell::ShellOptions options;
    options.config = &config;
    auto web_data = web_folders_of_run(ctx, config.folder_override);
    if (!web_data) return std::unexpected(web_data.error());
    options.web_data = std::move(*web_data);
    options.invoke = [raw](commands::PageCall&& call) { return raw->commands().dispatch(std::move(call)); };
    options.on_drop = [raw](const std::string&, const std::vector<std::filesystem::path>& paths) {
        auto& accepted = raw->accepted_paths();
        accepted.accept(paths);
        return accepted.page_texts(paths);
    };
    // Without a display there is nothing to show and nothing the user could
    // reach: the build fails with the reason instead of running unseen.
    auto sh = shell::Shell::create(std::move(options));
    if (!sh) return std::unexpected(sh.error());
    app->adopt_shell(std::move(*sh));
    app->shell()->create_declared_windows();
    return BuildOutcome{std::move(app), false};
}

}  // namespace norvik::app
