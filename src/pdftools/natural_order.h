#pragma once
// Natural order of names: runs of digits compare by their value, the rest by
// the lower-cased text, so img2 comes before img10.
#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::pdftools {

struct NaturalChunk {
    bool digits = false;  // a run of ASCII digits '0' to '9'
    std::string text;     // lower-cased
    bool operator==(const NaturalChunk&) const = default;
};

// The text lower-cased (full Unicode mapping) and cut wherever it changes
// between ASCII digits and anything else.
std::vector<NaturalChunk> natural_chunks(std::string_view text);

// Chunk by chunk; when all compared chunks are equal, fewer chunks first,
// then the texts as written, byte by byte. Only identical texts are equal.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// By the display names of the paths.
bool natural_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace norvik::pdftools
