#pragma once
// CSS in a skin drawing (style sheets, style attributes and presentation
// attributes alike), read as the engine reads it. The engine drops comments
// and decodes escapes before it knows what a name or a number is:
// "bl\75r(400px)" and "blur(/**/400px)" are both a blur of 400 pixels. The
// check reads the same text, and refuses what it cannot read wherever the
// drawing's cost depends on it: a radius given by calc() or var(), or in a
// unit whose size the drawing does not fix (vmax, rem, em, %), is refused,
// not passed over.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::pet {

// The size in user units (CSS pixels) of one unit of a length whose size
// the drawing fixes ("" for a bare number, "px", "mm", "in", ...); none for
// units that follow a font or the window (em, rem, vmax, %).
std::optional<double> css_unit_size(std::string_view unit);

// The text with comments removed and escapes decoded; letter case kept,
// as references are case-sensitive.
std::string plain_css(std::string_view css);

// What a plain CSS text asks of the drawing.
struct CssUse {
    std::vector<std::string> ids;      // the targets of url(#id), in order
    std::size_t filter_functions = 0;  // blur(), drop-shadow(), sepia(), ...: steps of a filter list
    bool filter = false;               // a filter property is named
    bool motion = false;               // an animation or a transition is named
    bool transform = false;            // a transform, scale or zoom is named
};
CssUse css_use(std::string_view plain);

// The fault of a plain CSS text, or none: a reference out of the drawing,
// an image made by a function, an import, or a blur radius (of blur(),
// drop-shadow(), text-shadow or box-shadow) beyond `most_blur` user units
// or not readable.
std::optional<std::string> css_fault(std::string_view plain, double most_blur);

}  // namespace norvik::pet
