#pragma once
// What one skin drawing may cost the pet's page. The page shows each drawing
// as a picture, which the engine parses, expands and paints on the page's
// own thread, and paints again whenever something in it changes: a document
// type (whose entities turn a few hundred bytes into gigabytes), thousands
// of elements, filters on many of them, one filter with costly parameters
// (svg_filter_bounds.h), copies of copies (`<use>`, masks, markers) or an
// animation that changes any of these after the first drawing would hold
// that thread for good. An element counts as often as it is drawn. The
// shipped skin's drawings have at most 13 elements and no filter; the limits
// leave room for far richer ones.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace norvik::pet {

// Per drawing.
inline constexpr std::size_t kSvgMostElements = 2'000;  // counting what `<use>` copies
inline constexpr std::size_t kSvgMostFilterPrimitives = 32;
inline constexpr std::size_t kSvgMostFilteredElements = 16;
// Steps of filters drawn: each filtered element, and each copy of one,
// counts the steps of its filter.
inline constexpr std::size_t kSvgMostFilterWork = 16;
// Per skin, all drawings together: a skin at every bound draws its first
// frame in a few times the shipped skin's time (bench/pet/bound_skin.sh).
inline constexpr std::size_t kSkinMostBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kSkinMostElements = 5'000;
inline constexpr std::size_t kSkinMostFilterPrimitives = 128;
inline constexpr std::size_t kSkinMostFilteredElements = 32;
inline constexpr std::size_t kSkinMostFilterWork = 32;

struct SvgCost {
    std::size_t elements = 0;
    std::size_t filter_primitives = 0;
    std::size_t filtered_elements = 0;
    std::size_t filter_work = 0;

    SvgCost& operator+=(const SvgCost& other);
};

// Measures one drawing's text and checks it against the per-drawing limits
// and its filters' parameters against their bounds; the error names what is
// refused ("DOCTYPE ed ENTITY non ammessi", ...).
std::expected<SvgCost, std::string> measure_svg(std::string_view text);

// The reason a whole skin costs too much, or none.
std::expected<void, std::string> check_skin_cost(const SvgCost& total, std::size_t bytes);

}  // namespace norvik::pet
