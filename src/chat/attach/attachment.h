#pragma once
// A document or picture the user hands the chat, read into the text the chat
// keeps for questions about it: documents through text extraction, pictures
// through text recognition. Blocking: the chat runs it on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "extract/ocr/ocr_engine.h"
#include "extract/ocr/ocr_types.h"

namespace norvik::chat {

inline constexpr std::size_t kAttachmentChars = 60'000;
inline constexpr std::uint32_t kAttachmentPages = 30;
inline constexpr std::uint64_t kMaxDocumentBytes = 104'857'600;  // 100 MiB
inline constexpr std::uint64_t kMaxPictureBytes = 52'428'800;    // 50 MiB

struct AttachRequest {
    std::filesystem::path path;               // already accepted by the chat
    std::filesystem::path pdf_folder;         // where the PDF helper lies; empty: beside the program
    std::vector<std::string> ocr_languages;   // the `languages` setting of the `ocr` section
    bool picture = false;                     // is_image_extension of the path
    extract::OcrEngine* engine = nullptr;     // the system's recogniser when null
};

struct AttachmentText {
    std::string name;        // the file name, invalid bytes replaced
    std::string text;        // at most 60000 characters
    std::uint32_t pages = 1;
    bool truncated = false;  // cut, or a PDF read up to its page limit
    bool from_image = false;
};

struct AttachError {
    enum class Kind { Unsupported, Gone, TooBig, NoText, Message, Unreadable };
    Kind kind = Kind::Gone;
    std::string text;  // Unsupported: the extension; Message: the whole text; Unreadable: the detail

    bool operator==(const AttachError&) const = default;
};

// The user's text of the error in the current UI language.
std::string attach_error_text(const AttachError& error);

std::expected<AttachmentText, AttachError> read_attachment(const AttachRequest& request);

// The extension after the file name's last dot, Unicode lower-cased; none
// without one, for a leading dot only, and for "..".
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

// jpg, jpeg, png, tif, tiff, bmp, heic, heif.
bool is_image_extension(const std::filesystem::path& path);

AttachError attach_open_error(const std::error_code& error);
AttachError heic_refusal();
AttachError picture_open_error(std::string_view detail);
AttachError picture_ocr_error(const extract::OcrError& error);

// Trailing white space off each line, blank lines at the start dropped, runs of
// blank lines made one, the whole trimmed.
std::string tidy_text_lines(std::string_view text);

// At least one letter or digit.
bool has_letter_or_digit(std::string_view text);

// The first 60000 characters, and whether anything was cut.
std::pair<std::string, bool> cut_attachment_text(std::string text);

}  // namespace norvik::chat
