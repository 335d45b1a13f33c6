#pragma once
// A drawing's text as the XML parser hands it to the engine. The parser
// decodes references before anything reads a value: `numOctaves="&#57;&#57;"`
// is 99 to the engine, and so it must be to every check.
#include <optional>
#include <string>
#include <string_view>

namespace norvik::pet {

// An attribute value or a run of character data with its references
// decoded: the five named ones ("&lt;", "&amp;", ...) and character
// references ("&#57;", "&#x39;"). None when a reference is unknown or
// malformed: the parser refuses such a drawing, and the check with it.
std::optional<std::string> xml_text(std::string_view raw);

}  // namespace norvik::pet
