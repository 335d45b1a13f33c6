#pragma once
// JSON texts from outside the program (pages, files, the model) read into a
// tree whose nesting is bounded: copying, printing and comparing a tree
// descend it recursively, so a deeper text is refused while it is read.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bi_string.h"

namespace norvik {

// No JSON this program reads or writes comes near this many levels of
// arrays and objects; a thousand times more would end the program.
inline constexpr std::size_t kJsonMostNesting = 128;

// Reads one value as the library's own reader does (a key given twice keeps
// its last value), refusing a text nested deeper than kJsonMostNesting. The
// error text says what and where.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Parses one JSON value strictly: a key given twice in one object and any
// text after the value (other than JSON white space) are errors, as are
// numbers too large for a double and nesting deeper than kJsonMostNesting.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

// A fault text of parse_json or parse_strict_json in both languages: the
// reader's own words are given their English, the library's stay as they
// are (they are its English already).
BiString json_fault_in_both(std::string_view fault);

// A key given twice in one object: the keys of the objects that lead to it
// from the top (an array contributes ""), and the key itself.
struct RepeatedKey {
    std::vector<std::string> path;
    std::string key;
};

// The first repeated key of a JSON text that the lenient reader accepted;
// none when every object has distinct keys (or the text is no JSON at all).
std::optional<RepeatedKey> find_repeated_key(std::string_view text);

// "duplicate field `key`", the key cut to an error excerpt.
std::string duplicate_field_text(std::string_view key);

// The reader's description of a fault with what it quotes between single
// quotes ("last read: '…'", "number overflow parsing '…'": the token it was
// reading, a whole unterminated string, say) cut to an error excerpt.
std::string json_fault_text(std::string_view what);

}  // namespace norvik
