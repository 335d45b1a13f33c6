#pragma once
// Plain text and Markdown: the first 256 KiB of the file, decoded by its
// byte-order mark, as UTF-8, or as windows-1252, with line breaks made LF.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "extract/extract_error.h"
#include "platform/regular_file.h"

namespace norvik::extract {

inline constexpr std::size_t kPlainTextReadLimit = 262'144;

// Decodes a buffer read from the start of a file. `filled` is true when the
// buffer stopped at the read limit, so its last character may have been cut.
// Never fails: malformed input becomes U+FFFD or falls back to windows-1252.
std::string decode_text_bytes(std::string_view bytes, bool filled);

std::expected<std::string, ExtractError> read_plain_text(platform::RegularFile& file);

}  // namespace norvik::extract
