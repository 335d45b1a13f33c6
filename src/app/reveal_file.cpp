/*
 * Tries to show a path selected in the file manager and, when that fails, opens a folder; both
 * steps come in as callables, and the two wrappers differ only in the folder they fall back to.
 */
#include "app/reveal_file.h"

#include <fmt/format.h>

#include "platform/shell.h"

namespace norvik::app {
namespace {

std::expected<void, std::string> open_with_default(const std::filesystem::path& folder) {
    return platform::shell_open(folder.string());
}

}  // namespace

std::expected<void, std::string> reveal_or_open(const std::filesystem::path& item,
                                                const std::filesystem::path& fallback_folder, const PathStep& reveal,
                                                const PathStep& open) {
    auto shown = reveal(item);
    if (shown) return shown;
    auto opened = open(fallback_folder);
    if (opened) return opened;
    // Both steps have failed here, so both errors hold a value.
    return std::unexpected(
        fmt::format("{}; nemmeno l'applicazione predefinita apre {}: {}", shown.error(), fallback_folder.string(),
                    opened.error()));
}

std::expected<void, std::string> reveal_or_open_folder(const std::filesystem::path& file) {
    // /a/b.txt falls back to /a; a bare b.txt has no parent path, so the fallback is b.txt itself
    // and not an empty path.
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : file;
    return reveal_or_open(file, parent, platform::reveal_in_file_manager, open_with_default);
}

std::expected<void, std::string> reveal_or_open_itself(const std::filesystem::path& folder) {
    return reveal_or_open(folder, folder, platform::reveal_in_file_manager, open_with_default);
}

}  // namespace norvik::app
