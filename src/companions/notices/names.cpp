/*
 * Names a path by its last component, or by the whole path for "/", "docs/", "." and "..".
 */
#include "companions/notices/names.h"

#include "core/unicode_text.h"

namespace norvik::companions {

std::string display_name(const std::filesystem::path& path) {
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..") return utf8_lossy(path.native());
    return utf8_lossy(name.native());
}

}  // namespace norvik::companions
