/*
 * Removes one file through the platform layer, passing over absence in silence and logging other
 * errors, since the caller gets no result back.
 */
#include "desktop/remove_path.h"

#include "core/log.h"
#include "platform/file_removal.h"

namespace norvik::desktop {

void remove_path(const std::filesystem::path& path) {
    const std::error_code ec = platform::remove_file(path);
    if (!ec || platform::is_not_there(ec)) return;
    log::get("norvik_lib::desktop::windows")->warn("impossibile rimuovere {}: {}", path.string(), platform::os_error_text(ec));
}

}  // namespace norvik::desktop
