#pragma once
// What a skin drawing may say to the page's engine: plain shapes, filled and
// stroked with colours or gradients, grouped and moved. The engine does far
// more (filters, text, dashes, markers, patterns, masks, copies, animations,
// style sheets, pictures of other documents), and each of those has held the
// pet's page for minutes with a drawing of a few kilobytes; checking their
// costs one feature at a time never caught up with what the engine does. So
// a drawing is read against this list, and anything not on it is refused by
// name: what remains costs about the same for every element and every
// number of a path, which the bounds in svg_cost.h then limit. The list holds
// what the shipped skin uses and what a drawing program writes beside it
// (metadata, its own attributes in its own namespace, the same properties in
// a style attribute).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/bi_string.h"

namespace norvik::pet {

inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class SvgElementRole {
    container,  // svg, g, defs
    shape,      // path, rect, circle, ...
    paint,      // the gradients and their stops
    words,      // title, desc, metadata: never drawn
};

// The role of an element of the SVG namespace by its local name; none when
// it is not allowed.
std::optional<SvgElementRole> svg_element_role(std::string_view name);

// The fault of one attribute without a namespace on an allowed element,
// its value already decoded as the XML parser gives it; none when it is
// allowed as written. `numbers` grows by the numbers a path or a list of
// points holds.
std::optional<BiString> svg_attribute_fault(std::string_view element, SvgElementRole role,
                                               std::string_view attribute, std::string_view value,
                                               std::size_t& numbers);

// "attributo {} non ammesso su <{}>": an attribute no element may have, or
// not this one.
BiString refused_svg_attribute(std::string_view attribute, std::string_view element);

// The numbers of path data ("M0 0 L10 5z") or of a list of points, or none
// when the text holds anything else.
std::optional<std::size_t> svg_path_numbers(std::string_view data, bool commands);

}  // namespace norvik::pet
