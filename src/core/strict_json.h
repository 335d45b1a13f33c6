#pragma once
// Parses one JSON value strictly: a key given twice in one object and any
// text after the value (other than JSON white space) are errors, as are
// numbers too large for a double. The error text says what and where.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvik {

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

// A key given twice in one object: the keys of the objects that lead to it
// from the top (an array contributes ""), and the key itself.
struct RepeatedKey {
    std::vector<std::string> path;
    std::string key;
};

// The first repeated key of a JSON text that the lenient reader accepted;
// none when every object has distinct keys (or the text is no JSON at all).
std::optional<RepeatedKey> find_repeated_key(std::string_view text);

}  // namespace norvik
