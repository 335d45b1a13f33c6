#pragma once
// What one skin drawing, and a whole skin as its manifest draws it, may cost
// the pet's page. The page shows each drawing as a picture, which the engine
// parses, expands and paints on the page's own thread: a drawing is read as
// the engine's XML parser reads it, every element and attribute is checked
// against what a skin may say (svg_allowed.h), and what is left costs about
// the same for each element and each number of a path, which the bounds
// below limit. The shipped skin's drawings have at most 13 elements and 66
// path numbers; the bounds leave room for far richer ones.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/bi_string.h"

namespace norvik::pet {

// Per drawing.
inline constexpr std::size_t kSvgMostElements = 2'000;
inline constexpr std::size_t kSvgMostPathNumbers = 20'000;  // in path data and lists of points
inline constexpr std::size_t kSvgMostDepth = 32;            // elements inside elements
// Per skin, counting each drawing as often as the page shows it at once (a
// skin at every bound draws its first frame in a few times the shipped
// skin's time, bench/pet/bound_skin.sh).
inline constexpr std::size_t kSkinMostPictures = 128;
inline constexpr std::size_t kSkinMostBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kSkinMostElements = 5'000;
inline constexpr std::size_t kSkinMostPathNumbers = 50'000;

struct SvgCost {
    std::size_t elements = 0;
    std::size_t path_numbers = 0;
};

// Measures one drawing's text against the list of what a drawing may say
// and the per-drawing bounds; the error names what is refused ("<filter>
// non ammesso", "DOCTYPE ed ENTITY non ammessi", ...) in both languages.
std::expected<SvgCost, BiString> measure_svg(std::string_view text);

// What the page draws at once with a skin.
struct SkinCost {
    std::size_t pictures = 0;
    std::size_t bytes = 0;
    std::size_t elements = 0;
    std::size_t path_numbers = 0;

    // One drawing of `bytes` shown `times` at once.
    void add(const SvgCost& drawing, std::size_t bytes, std::size_t times);
};

// The reason a whole skin costs too much, or none.
std::expected<void, BiString> check_skin_cost(const SkinCost& total);

}  // namespace norvik::pet
