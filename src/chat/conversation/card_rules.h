#pragma once
// Which files a card opens directly: documents, spreadsheets, presentations,
// e-books, pictures, sound and video. Everything else (programs, scripts,
// archives, installers) is only shown in its folder.
#include <filesystem>
#include <optional>
#include <string>

namespace norvik::chat {

// The text after the file name's last dot, A-Z lower-cased; none without a
// dot, for a name whose only dot leads (".profile"), for ".." and for bytes
// that are not text. A name ending in a dot has an empty extension.
std::optional<std::string> card_extension(const std::filesystem::path& path);

// True when the extension is one of the 38 opened directly.
bool opens_directly(const std::filesystem::path& path);

}  // namespace norvik::chat
