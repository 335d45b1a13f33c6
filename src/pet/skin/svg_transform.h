#pragma once
// How much a transform list may enlarge what it moves. A filter's region is
// bounded in the units of the element it is drawn for: a scale of fifty
// around that element paints it on fifty times fifty the pixels, for
// minutes. What cannot be read may enlarge by any amount.
#include <optional>
#include <string_view>

namespace norvik::pet {

// The most a `transform` attribute's list ("translate(4) rotate(30)
// scale(.5)", matrix(), skewX() ...) stretches any length: the product of
// each step's largest stretch. None when the list cannot be read.
std::optional<double> transform_stretch(std::string_view list);

}  // namespace norvik::pet
