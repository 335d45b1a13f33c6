#include "app/reveal_file.h"

#include "platform/shell.h"

namespace norvik::app {

std::expected<void, std::string> reveal_or_open_folder(const std::filesystem::path& file) {
    auto shown = platform::reveal_in_file_manager(file);
    if (shown) return shown;
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : file;
    if (platform::shell_open(parent.string())) return {};
    return shown;
}

}  // namespace norvik::app
