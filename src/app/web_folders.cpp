#include "app/web_folders.h"

#include "core/language.h"
#include "core/text_util.h"
#include "platform/app_dirs.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace {

constexpr BiText kNoPrivateFolder{"nessuna cartella privata per i dati delle finestre: {}",
                                  "no private folder for the windows' data: {}"};

}  // namespace

std::expected<shell::WebDataFolders, std::string> web_folders_of_run(
    const StartupContext& ctx, const std::optional<shell::AppFolders>& folder_override) {
    // Web data never goes to the user's shared folders in portable and demo runs.
    if (folder_override) return shell::WebDataFolders{folder_override->local_data, folder_override->cache};
    if (ctx.demo_data_dir) return shell::web_data_folders(*ctx.demo_data_dir);
    if (auto cache = platform::app_cache_dir()) return shell::web_data_folders(*cache);
    // Cookies and storage of the pages stay the user's own: a fixed name in a
    // shared temporary folder could be taken or read by someone else.
    auto private_dir = platform::user_temp_dir();
    if (!private_dir) return std::unexpected(fill(kNoPrivateFolder.pick(), {private_dir.error()}));
    return shell::web_data_folders(*private_dir / platform::kAppIdentifier);
}

}  // namespace norvik::app
