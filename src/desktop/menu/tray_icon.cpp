/*
 * Chooses the tray picture's pixel size from the display scale and stores that embedded PNG as a
 * file, whose path is returned for the tray to load.
 */
#include "desktop/menu/tray_icon.h"

#include "platform/durable_file.h"
#include "platform/own_folder.h"

namespace norvik::desktop {

// Each threshold lies halfway between the scales of neighbouring sizes: 1.375 is midway between
// 20/16 = 1.25 and 24/16 = 1.5.
int tray_icon_size(double scale) {
    if (scale >= 1.75) return 32;
    if (scale >= 1.375) return 24;
    if (scale >= 1.125) return 20;
    return 16;
}

std::expected<std::filesystem::path, std::string> write_tray_icon(const std::filesystem::path& folder, double scale) {
    const auto png = tray_icon_png(tray_icon_size(scale));
    if (auto made = platform::make_own_folder(folder); !made) return std::unexpected(made.error());
    const auto file = folder / "norvik-tray.png";
    // The tray host may read the file at any moment: it is never half written.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (auto written = platform::write_file_atomically(file, bytes); !written) {
        return std::unexpected(written.error().message());
    }
    return file;
}

}  // namespace norvik::desktop
