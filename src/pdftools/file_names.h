#pragma once
// How the PDF tools name things: a path as the user reads it, the kind of an
// input by its extension, and the names of the new PDFs.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "pdftools/records.h"

namespace norvik::pdftools {

// The most bytes a new file name takes, so that "_999" still fits the 255
// bytes a file system allows for a name.
inline constexpr std::size_t kNewNameBytes = 251;

// The last component as text (invalid sequences replaced); the whole path
// when it has none (the root, a path ending in "..").
std::string display_name(const std::filesystem::path& path);

// A path as text for a page, characters that are not text replaced.
std::string path_text(const std::filesystem::path& path);

// By the extension of the last component, ASCII letters in any case: "pdf"
// is a PDF; "png", "jpg" and "jpeg" an image; anything else, or none, other.
InputKind pdf_input_kind(const std::filesystem::path& path);

// True for "jpg" and "jpeg" in any case: the road of a JPEG picture.
bool has_jpeg_extension(const std::filesystem::path& path);

// The stem of the last component (without its last extension), at most 80
// characters, trimmed; "documento" / "document" when nothing is left.
std::string output_stem(const std::filesystem::path& path);

// "<stem>.pdf", "<stem> e un altro.pdf", "<stem> e altre 3.pdf" ... in the
// UI language; the stem is cut with "…" when the name would be too long.
std::string combined_name(const std::filesystem::path& first_input, std::uint64_t others, bool all_images);

struct PageRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const PageRange&) const = default;
};

// "<stem> - pagine 2-5,7.pdf" / "<stem> - page 3.pdf"; stem and page list
// are cut with "…" when the name would be too long.
std::string extraction_name(const std::filesystem::path& source, std::span<const PageRange> ranges);

// `text` in at most `budget` bytes: cut at a character boundary and ended
// with "…" when longer.
std::string fit_bytes(std::string_view text, std::size_t budget);

// Gibibytes with exactly one decimal: "1,0" in Italian, "1.0" in English.
std::string gb_figure(std::uint64_t bytes);

}  // namespace norvik::pdftools
