#include "desktop/menu/tray_icon.h"

#include "platform/durable_file.h"

namespace norvik::desktop {

int tray_icon_size(double scale) {
    if (scale >= 1.75) return 32;
    if (scale >= 1.375) return 24;
    if (scale >= 1.125) return 20;
    return 16;
}

std::expected<std::filesystem::path, std::string> write_tray_icon(const std::filesystem::path& folder, double scale) {
    const auto png = tray_icon_png(tray_icon_size(scale));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    const auto file = folder / "norvik-tray.png";
    // The tray host may read the file at any moment: it is never half written.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (auto written = platform::write_file_atomically(file, bytes); !written) {
        return std::unexpected(written.error().message());
    }
    return file;
}

}  // namespace norvik::desktop
