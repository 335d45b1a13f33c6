#include "app/web_folders.h"

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "platform/app_dirs.h"
#include "platform/own_folder.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace {

constexpr BiText kNoPrivateFolder{"nessuna cartella privata per i dati delle finestre: {}",
                                  "no private folder for the windows' data: {}"};

}  // namespace

std::expected<shell::WebDataFolders, std::string> web_folders_of_run(
    const StartupContext& ctx, const std::optional<shell::AppFolders>& folder_override) {
    auto chosen = [&]() -> std::expected<std::pair<shell::WebDataFolders, std::size_t>, std::string> {
        // Web data never goes to the user's shared folders in portable and demo runs.
        if (folder_override) return std::pair{shell::WebDataFolders{folder_override->local_data, folder_override->cache}, 1};
        if (ctx.demo_data_dir) return std::pair{shell::web_data_folders(*ctx.demo_data_dir), 1};
        // The folder of the identifier is the program's own as well.
        if (auto cache = platform::app_cache_dir()) return std::pair{shell::web_data_folders(*cache), 2};
        // Cookies and storage of the pages stay the user's own: a fixed name in a
        // shared temporary folder could be taken or read by someone else.
        auto private_dir = platform::user_temp_dir();
        if (!private_dir) return std::unexpected(fill(kNoPrivateFolder.pick(), {private_dir.error()}));
        return std::pair{shell::web_data_folders(*private_dir / platform::kAppIdentifier), 2};
    }();
    if (!chosen) return std::unexpected(chosen.error());
    const auto& [folders, own_levels] = *chosen;
    // Whatever else stands at their names is set aside, so the engine finds
    // its folders; one that still cannot be made is left to the engine, which
    // says so when it needs it.
    const LanguageOverride italian(Language::it);  // the reason goes to the log
    for (const auto* folder : {&folders.data, &folders.cache}) {
        if (auto made = platform::make_own_folder(*folder, own_levels); !made) {
            log::get("norvik_lib")->warn("cartella {} non creata: {}", folder->string(), made.error());
        }
    }
    return folders;
}

}  // namespace norvik::app
