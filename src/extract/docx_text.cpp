/*
 * Reads the main XML part of a DOCX package and reduces it to plain text. The opened file becomes
 * a stdio stream, then a libzip source, then an archive, and ownership moves along at each step,
 * so every failure branch frees just what is still ours. A small callback inflates the member
 * piece by piece for the XML reader, and docx_xml_to_text turns the reader's events into text.
 * Apart from a failure to open the file or its stream, problems are reported as one "damaged"
 * error, with details at most in the log.
 */
#include "extract/docx_text.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/log.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::extract {
namespace {

// From this value on, 4 * max_chars would no longer fit in 64 bits (4 * 2^62 is 2^64, which wraps
// to 0), so docx_xml_to_text then drops the early stop.
constexpr std::uint64_t kNoEarlyStop = std::uint64_t{1} << 62;
// How many events pass between two looks at the clock.
constexpr unsigned kEventsPerClockCheck = 4096;

ExtractError damaged() { return ExtractError::damaged(kDocxDamaged); }

// "#233" or "#xE9" to its character; nothing for an invalid reference.
std::optional<char32_t> character_reference(std::string_view name) {
    if (!name.starts_with('#')) return std::nullopt;
    name.remove_prefix(1);
    unsigned base = 10;
    // Only a lower-case "x" marks hexadecimal; an "X" falls through to the digit loop and is
    // refused there.
    if (name.starts_with('x')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (name.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : name) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        value = value * base + digit;
        // Checked at each digit, so a long reference ends here well before the 64-bit value could
        // wrap.
        if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    // Zero, the surrogates and values above U+10FFFF are not characters XML text can hold. "#xE9"
    // passes as 14 * 16 + 9 = 233.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<char> predefined_entity(std::string_view name) {
    if (name == "amp") return '&';
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    return std::nullopt;
}

// Discarding closes the archive without writing anything back; it also frees the source and with
// it the stream.
struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::expected<std::string, ExtractError> docx_xml_to_text(XmlPullReader::Source source, std::uint64_t max_chars,
                                                           const TimeBudget& budget) {
    XmlPullReader reader(std::move(source));
    std::string out;
    // True only between the start and end of a "w:t" element. Text outside it, such as the white
    // space between tags, is dropped.
    bool in_run = false;
    const bool early_stop = max_chars < kNoEarlyStop;
    unsigned until_clock_check = kEventsPerClockCheck;
    for (;;) {
        auto event = reader.next();
        if (!event) {
            log::get("norvik_lib::extract")->debug("DOCX: XML non valido: {}", event.error());
            return std::unexpected(damaged());
        }
        const std::string_view value = event->value;
        switch (event->kind) {
        case XmlEventKind::Eof: return out;
        case XmlEventKind::Start:
            if (value == "w:t") in_run = true;
            else if (value == "w:tab") out += '\t';
            else if (value == "w:br" || value == "w:cr") out += '\n';
            break;
        // A self-closed element arrives as this one event, without an End. An empty "w:t" is
        // therefore ignored here, as setting in_run would leave it on.
        case XmlEventKind::Empty:
            if (value == "w:tab") out += '\t';
            else if (value == "w:br" || value == "w:cr") out += '\n';
            break;
        case XmlEventKind::End:
            if (value == "w:t") in_run = false;
            else if (value == "w:p") out += '\n';
            break;
        case XmlEventKind::Text:
        case XmlEventKind::CData:
            if (in_run) {
                if (!is_valid_utf8(value)) return std::unexpected(damaged());
                out.append(value);
            }
            break;
        case XmlEventKind::Reference:
            if (in_run) {
                // The five predefined names and numeric references are resolved; any other name
                // adds nothing to the text. A malformed number fails the whole document.
                if (const auto entity = predefined_entity(value)) {
                    out += *entity;
                } else if (value.starts_with('#')) {
                    const auto cp = character_reference(value);
                    if (!cp) return std::unexpected(damaged());
                    append_utf8(out, *cp);
                }
            }
            break;
        }
        // A UTF-8 character takes at most 4 bytes, so more than 4 * max_chars bytes hold more than
        // max_chars characters: with a limit of 10, 41 bytes are at least 11 characters. The
        // result can exceed the limit, and the caller does the exact cut.
        if (early_stop && out.size() > 4 * max_chars) return out;
        if (--until_clock_check == 0) {
            until_clock_check = kEventsPerClockCheck;
            // Running out of time gives the same error as a damaged file; only the log line tells
            // them apart.
            if (budget.expired()) {
                log::get("norvik_lib::extract")->warn("DOCX: lettura interrotta, tempo esaurito");
                return std::unexpected(damaged());
            }
        }
    }
}

std::expected<std::string, ExtractError> extract_docx_text(platform::RegularFile file, std::uint64_t max_chars,
                                                            const TimeBudget& budget) {
    // Our own FILE keeps the descriptor's close-on-exec flag (zip_fdopen would dup it without).
    FILE* stream = ::fdopen(file.fd(), "rb");
    if (stream == nullptr) return std::unexpected(ExtractError::io_error(std::error_code(errno, std::system_category())));
    // The stream owns the descriptor from here on and closes it; keeping it in `file` as well
    // would close it twice.
    file.release();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source_file = zip_source_filep_create(stream, 0, -1, &error);
    zip_error_fini(&error);
    if (source_file == nullptr) {
        // Without a source nobody else has taken the stream, so it is closed here. Once the source
        // exists, freeing the source closes it.
        std::fclose(stream);
        return std::unexpected(damaged());
    }
    zip_error_init(&error);
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open_from_source(source_file, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller; a successful one hands it to the
        // archive.
        zip_source_free(source_file);
        return std::unexpected(damaged());
    }

    const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", ZIP_FL_ENC_RAW);
    if (index < 0) return std::unexpected(damaged());
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::unexpected(damaged());
    // A field of the stat counts only when its valid bit is set. An unreported method is refused,
    // while an unreported encryption counts as none.
    const bool known_method = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                              (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
    const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    if (!known_method || encrypted) return std::unexpected(damaged());
    // Declared after `archive`, so it is destroyed first: the member must be closed before its
    // archive goes.
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!member) return std::unexpected(damaged());

    // Counts inflated bytes, so a small package that expands enormously still stops at the limit.
    std::uint64_t left = kDocxXmlLimit;
    auto source = [&](char* buffer, std::size_t n) -> std::expected<std::size_t, std::string> {
        const auto wanted = static_cast<zip_uint64_t>(std::min<std::uint64_t>(n, left));
        // Zero bytes read means the end of input to the reader, which makes the limit look like
        // the end of the member.
        if (wanted == 0) return 0;
        const zip_int64_t got = zip_fread(member.get(), buffer, wanted);
        if (got < 0) return std::unexpected(std::string(zip_file_strerror(member.get())));
        left -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    };
    return docx_xml_to_text(source, max_chars, budget);
}

std::expected<std::string, ExtractError> extract_docx_text(const std::filesystem::path& path, std::uint64_t max_chars,
                                                            const TimeBudget& budget) {
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(ExtractError::io_error(file.error()));
    return extract_docx_text(std::move(*file), max_chars, budget);
}

}  // namespace norvik::extract
