#pragma once
// The tray icon's picture, the pet's squirrel as the launcher shows it: four
// square PNGs rendered for 16, 20, 24 and 32 px, chosen by the primary
// display's scale.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace norvik::desktop {

// The embedded PNG of that size (16, 20, 24 or 32); empty for other sizes.
std::span<const unsigned char> tray_icon_png(int size);

// 32 px from a scale of 1.75, 24 from 1.375, 20 from 1.125, else 16.
int tray_icon_size(double scale);

// Writes the picture for `scale` into `folder` as "norvik-tray.png" (the
// tray reads its icon from a file); the file's path.
std::expected<std::filesystem::path, std::string> write_tray_icon(const std::filesystem::path& folder, double scale);

}  // namespace norvik::desktop
