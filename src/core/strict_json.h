#pragma once
// Parses one JSON value strictly: a key given twice in one object and any
// text after the value (other than JSON white space) are errors, as are
// numbers too large for a double. The error text says what and where.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvik {

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace norvik
