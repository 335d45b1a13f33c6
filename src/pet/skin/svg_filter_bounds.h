#pragma once
// What one filter may ask of the page's engine. A filter's count of steps
// says little of its cost: one blur with a deviation of thousands, one
// turbulence of many octaves, one convolution with a large kernel or a
// filter region a hundred times its element each keeps the page's thread
// painting for minutes. Every parameter whose size the painting's cost
// follows is bounded here, relative to the drawing's own side so that a
// drawing with a tiny view box cannot scale its way past the bounds. The
// shipped skin uses no filter; the bounds leave room for soft shadows,
// glows and grain.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace norvik::pet {

// Lengths as fractions of the drawing's side (its view box, else its size).
inline constexpr double kSvgMostBlurShare = 0.1;        // stdDeviation (16 px on a side of 160)
inline constexpr double kSvgMostMorphologyShare = 0.1;  // radius
inline constexpr double kSvgMostRegionSide = 1.5;       // a filter region's width and height
inline constexpr double kSvgMostRegionOffset = 0.5;     // how far a region's x and y reach out
inline constexpr double kSvgMostOctaves = 4;            // feTurbulence numOctaves
inline constexpr double kSvgMostKernelOrder = 3;        // feConvolveMatrix order, each way
inline constexpr double kSvgMostFilterRes = 1024;       // filterRes, each way

using SvgAttributes = std::span<const std::pair<std::string_view, std::string>>;

// Where an element's lengths are measured: in the drawing's units, or as
// fractions of the filtered element's box.
enum class SvgUnits { user_space, bounding_box };

// The fault of a <filter> element (its region) or of one of its steps, or
// none; a bounded value that is not a plain list of numbers with units the
// drawing fixes is a fault too. `drawing_side` is the drawing's larger side in its own units;
// `primitive_units` the enclosing filter's, for a step.
std::optional<std::string> filter_element_fault(std::string_view element, SvgAttributes attributes,
                                                double drawing_side, SvgUnits primitive_units);

// The drawing's side from its root element's attributes: the view box's
// longer side (its shorter one when the box is stretched or cut to fill the
// picture), else the shorter of width and height in units the drawing
// fixes, else 160. None when the view box cannot be read: the engine's side
// may then be any other.
std::optional<double> drawing_side_of(SvgAttributes root_attributes);

}  // namespace norvik::pet
