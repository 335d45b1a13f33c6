/*
 * Decides from the file name alone whether a card may open a file: card_extension extracts the
 * extension and opens_directly looks it up in a fixed list. The disk is not consulted.
 */
#include "chat/conversation/card_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text_util.h"

namespace norvik::chat {
namespace {

// Entries must be lower case and without the dot, as card_extension returns them. Keep the size
// equal to the number of entries: a spare slot would be an empty string and match a name ending in
// a dot.
constexpr std::array<std::string_view, 38> kOpened{
    "pdf",  "doc",  "docx", "odt",  "rtf",  "txt",  "md",   "csv",  "xls",  "xlsx", "ods",  "ppt",  "pptx",
    "odp",  "pages", "numbers", "key", "epub", "jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "bmp",
    "tif",  "tiff", "mp3",  "m4a",  "wav",  "ogg",  "flac", "mp4",  "mov",  "m4v",  "avi",  "mkv"};

}  // namespace

std::optional<std::string> card_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    // ".." needs its own test, because its last dot is at position 1 and would pass the check for
    // a leading dot.
    if (name.empty() || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return std::nullopt;
    // Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact whatever the
    // locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

bool opens_directly(const std::filesystem::path& path) {
    const auto ext = card_extension(path);
    return ext && std::find(kOpened.begin(), kOpened.end(), *ext) != kOpened.end();
}

}  // namespace norvik::chat
