#pragma once
// The exact text of config.json for a `Config`: every section and field in
// declaration order, absent values as null, two-space indentation, no line
// break after the final brace. The same record always gives the same bytes.
#include <expected>
#include <string>

#include "settings/config.h"

namespace norvik {

// Fails only when a path or a text is not valid UTF-8 ("path contains invalid
// UTF-8 characters") or a number is not finite: such a file could not be read
// back.
std::expected<std::string, std::string> serialize_config(const Config& config);

}  // namespace norvik
