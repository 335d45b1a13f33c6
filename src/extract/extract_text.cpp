/*
 * Picks a reader by the file name's extension and brings its result to one form: text cut to
 * max_chars characters, and a page count. The extension is checked before the file is opened, so
 * an unsupported name costs no file access. The clock starts before the opening, and the same
 * budget goes on to the DOCX and PDF readers.
 */
#include "extract/extract_text.h"

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/docx_text.h"
#include "extract/pdf_text.h"
#include "extract/plain_text.h"
#include "platform/regular_file.h"

namespace norvik::extract {
namespace {

// The raw bytes after the last dot of the file name, by the same rules as extension_lowercase.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".md" has none. "notes." has an
    // empty one, and "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

std::optional<std::string> extension_lowercase(const std::filesystem::path& path) {
    auto ext = raw_extension(path);
    if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
    for (char& c : *ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// extract_text repeats these four names. A new type needs both lists and its own branch there,
// since the last branch reads whatever is left as plain text.
bool is_supported_extension(const std::filesystem::path& path) {
    const auto ext = extension_lowercase(path);
    return ext && (*ext == "pdf" || *ext == "docx" || *ext == "txt" || *ext == "md");
}

// Starts from the raw bytes, so an extension that is not valid UTF-8 can still be shown, in a
// repaired form. "notes." gets the message without an extension.
std::string unsupported_format_message(const std::filesystem::path& path) {
    const auto raw = raw_extension(path);
    const std::string ext = raw ? to_lower_unicode(utf8_lossy(*raw)) : std::string();
    if (!ext.empty()) return fill(pick("Formato .{} non supportato", "Unsupported format: .{}"), {ext});
    return std::string(pick("Formato non supportato", "Unsupported format"));
}

std::string truncate_at_char_boundary(std::string_view text, std::uint64_t n) { return std::string(utf8_prefix(text, n)); }

bool has_enough_text(std::string_view text) {
    int count = 0;
    for_each_char(text, [&](char32_t cp) {
        if (is_unicode_alnum(cp)) ++count;
        // Ends the walk at the twentieth hit, so a long text is not counted to its end.
        return count < 20;
    });
    return count >= 20;
}

std::expected<ExtractedText, ExtractError> extract_text(const std::filesystem::path& path, std::uint64_t max_chars,
                                                        std::uint32_t max_pages,
                                                        const std::filesystem::path& pdf_helper_folder,
                                                        std::chrono::steady_clock::duration time_budget) {
    const auto ext = extension_lowercase(path);
    if (!ext || (*ext != "md" && *ext != "docx" && *ext != "pdf" && *ext != "txt")) {
        return std::unexpected(ExtractError::unsupported(ext.value_or("")));
    }
    const TimeBudget budget(time_budget);
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(ExtractError::io_error(file.error()));

    ExtractedText result;
    if (*ext == "docx") {
        // The DOCX reader takes the file over, while the other two only borrow it.
        auto text = extract_docx_text(std::move(*file), max_chars, budget);
        if (!text) return std::unexpected(text.error());
        result = {std::move(*text), 1};
    } else if (*ext == "pdf") {
        auto pdf = extract_pdf_text(*file, max_chars, max_pages, pdf_helper_folder, budget);
        if (!pdf) return std::unexpected(pdf.error());
        result = {std::move(pdf->text), pdf->pages};
    } else {
        auto text = read_plain_text(*file);
        if (!text) return std::unexpected(text.error());
        result = {std::move(*text), 1};
    }
    // The readers may return more than asked: with max_chars 10, a DOCX stops only after 40 bytes,
    // which can be 41 or more characters.
    if (utf8_length(result.text) > max_chars) result.text = truncate_at_char_boundary(result.text, max_chars);
    return result;
}

}  // namespace norvik::extract
