#include "platform/process.h"

#include <system_error>

namespace norvik::platform {

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return path;
}

}  // namespace norvik::platform
