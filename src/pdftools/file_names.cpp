/*
 * Turns paths into display text, input kinds and names for new PDFs. Work starts from the last
 * path component, which is split at its last dot: the extension decides the kind, the stem feeds
 * the new names. Stems are first limited in characters by output_stem, then in bytes by fit_bytes,
 * because 80 characters of UTF-8 can take up to 320 bytes. Wording follows the UI language through
 * the BiText pairs.
 */
#include "pdftools/file_names.h"

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::pdftools {
namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::size_t kStemChars = 80;

constexpr BiText kDocument{"documento", "document"};
// Italian agrees in gender: the masculine form serves general inputs, the feminine one inputs that
// are all images. The English texts of both are the same.
constexpr BiText kOneOther{"{} e un altro.pdf", "{} and 1 other.pdf"};
constexpr BiText kOneOtherImage{"{} e un'altra.pdf", "{} and 1 other.pdf"};
constexpr BiText kOthers{"{} e altri {}.pdf", "{} and {} others.pdf"};
constexpr BiText kOthersImages{"{} e altre {}.pdf", "{} and {} others.pdf"};
constexpr BiText kPage{"pagina", "page"};
constexpr BiText kPages{"pagine", "pages"};

// The last component of a path, the way a person reads the path: repeated
// and trailing "/" and "." components do not count. Empty for the root and
// for "..".
std::string_view last_component(std::string_view s) {
    std::string_view last;
    std::size_t i = 0;
    while (i <= s.size()) {
        const std::size_t end = std::min(s.find('/', i), s.size());
        const std::string_view part = s.substr(i, end - i);
        // Stepping past the slash also ends the loop, since end is at most s.size(). For "a/b/"
        // the parts are "a", "b" and an empty one, which is skipped, so "b" is kept.
        i = end + 1;
        if (part.empty() || part == ".") continue;
        last = part;
    }
    return last == ".." ? std::string_view{} : last;
}

// The extension of a file name: after its last dot, unless that dot is the
// name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
    // "a.tar.gz" gives "gz" and ".profile" gives nothing; a name ending in a dot gives an empty
    // extension. stem_of applies the same rule, so the two agree on where a name splits.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string extension_lower(const std::filesystem::path& path) {
    const auto ext = extension_of(last_component(path.native()));
    // Both cases give an empty string, which matches no known extension, so the input counts as
    // InputKind::other.
    if (!ext || !is_valid_utf8(*ext)) return {};
    return ascii_lower(*ext);
}

// The longest prefix of at most `bytes` bytes that ends on a character boundary.
std::string_view prefix_within(std::string_view text, std::size_t bytes) {
    std::size_t i = 0;
    std::size_t kept = 0;
    while (i < text.size()) {
        std::size_t next = i;
        next_char(text, next);
        // With a limit of 4 bytes, "aéé" reaches 1, 3 and then 5, so the first 3 bytes are kept
        // and the second é is not split.
        if (next > bytes) break;
        kept = next;
        i = next;
    }
    return text.substr(0, kept);
}

std::string page_list_text(std::span<const PageRange> ranges) {
    std::string out;
    for (const auto& r : ranges) {
        if (!out.empty()) out += ',';
        // A range of one page is written as a single number: {2,5} and {7,7} give "2-5,7".
        if (r.first == r.last) out += fmt::format("{}", r.first);
        else out += fmt::format("{}-{}", r.first, r.last);
    }
    return out;
}

}  // namespace

std::string display_name(const std::filesystem::path& path) {
    const std::string_view last = last_component(path.native());
    return utf8_lossy(last.empty() ? std::string_view(path.native()) : last);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

InputKind pdf_input_kind(const std::filesystem::path& path) {
    const std::string ext = extension_lower(path);
    if (ext == "pdf") return InputKind::pdf;
    if (ext == "png" || ext == "jpg" || ext == "jpeg") return InputKind::image;
    return InputKind::other;
}

bool has_jpeg_extension(const std::filesystem::path& path) {
    const std::string ext = extension_lower(path);
    return ext == "jpg" || ext == "jpeg";
}

std::string output_stem(const std::filesystem::path& path) {
    const std::string_view name = last_component(path.native());
    const std::string stem = utf8_lossy(name.empty() ? std::string_view{} : stem_of(name));
    // Trimming comes after the cut, so a space left at the end by the cut goes too.
    const std::string_view kept = trim_unicode(utf8_prefix(stem, kStemChars));
    if (kept.empty()) return std::string(kDocument.pick());
    return std::string(kept);
}

std::string fit_bytes(std::string_view text, std::size_t budget) {
    if (text.size() <= budget) return std::string(text);
    // The ellipsis takes 3 bytes, so a smaller budget gets a plain cut. With a budget of 8, ten
    // ASCII letters become the first 5 and the ellipsis.
    if (budget < kEllipsis.size()) return std::string(prefix_within(text, budget));
    return std::string(prefix_within(text, budget - kEllipsis.size())) + std::string(kEllipsis);
}

std::string combined_name(const std::filesystem::path& first_input, std::uint64_t others, bool all_images) {
    const std::string stem = output_stem(first_input);
    const std::string count = std::to_string(others);
    // The name without its stem tells how many bytes the stem may take.
    std::string_view pattern = "{}.pdf";
    if (others == 1) pattern = all_images ? kOneOtherImage.pick() : kOneOther.pick();
    if (others >= 2) pattern = all_images ? kOthersImages.pick() : kOthers.pick();
    // With 12 others in English the fixed part is " and 12 others.pdf", 18 bytes, which leaves the
    // stem 233 of the 251.
    const std::size_t rest = fill(pattern, {"", count}).size();
    return fill(pattern, {fit_bytes(stem, kNewNameBytes - rest), count});
}

std::string extraction_name(const std::filesystem::path& source, std::span<const PageRange> ranges) {
    const bool one_page = ranges.size() == 1 && ranges.front().first == ranges.front().last;
    const std::string word(one_page ? kPage.pick() : kPages.pick());
    const std::string stem = output_stem(source);
    const std::string list = page_list_text(ranges);
    const std::size_t fixed = fmt::format(" - {} .pdf", word).size();
    const std::size_t room = kNewNameBytes - fixed;
    std::string fitted_stem = stem;
    std::string fitted_list = list;
    if (stem.size() + list.size() > room) {
        // The stem keeps at least half the room, more when the list is short.
        const std::size_t stem_room = std::max(room / 2, room - std::min(room, list.size()));
        fitted_stem = fit_bytes(stem, stem_room);
        fitted_list = fit_bytes(list, room - fitted_stem.size());
    }
    return fmt::format("{} - {} {}.pdf", fitted_stem, word, fitted_list);
}

std::string gb_figure(std::uint64_t bytes) {
    std::string figure = fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(1ULL << 30));
    // fmt writes a dot here whatever the locale, so Italian needs the swap: 1610612736 bytes
    // become "1.5" and then "1,5".
    if (current_language() == Language::it) {
        for (char& c : figure) {
            if (c == '.') c = ',';
        }
    }
    return figure;
}

}  // namespace norvik::pdftools
