#pragma once
// Reads a command's page arguments (one JSON object) key by key. The first
// failure is kept and every later read returns a default, so a command's
// arguments can be read in row order in one expression and checked once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/category.h"

namespace norvik::commands {

struct ArgError {
    std::string key;
    std::string reason;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, const ArgError& error);

// The JSON reader's description of a value that does not fit: "invalid type:
// string \"x\", expected a boolean", "invalid value: integer `-1`, expected u32".
std::string type_mismatch(const nlohmann::json& value, std::string_view expected);
std::string value_mismatch(const nlohmann::json& value, std::string_view expected);

class ArgReader {
public:
    ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    std::string text(std::string_view key);
    std::optional<std::string> text_or_null(std::string_view key);
    bool boolean(std::string_view key);
    // A boolean that may be left out: `absent` then.
    bool boolean_or(std::string_view key, bool absent);
    std::uint32_t u32(std::string_view key);
    std::uint64_t u64(std::string_view key);
    std::int64_t i64(std::string_view key);
    double number(std::string_view key);
    std::vector<std::string> texts(std::string_view key);
    Category category(std::string_view key);
    // A text that must be one of `names` (the names of an enumeration).
    std::string one_of(std::string_view key, std::span<const std::string_view> names);
    // A JSON object handed whole to the body that owns its type.
    nlohmann::json object(std::string_view key, std::string_view type_name);
    // The value under `key` for a reader of a structured type; null when the
    // key is missing (already reported).
    const nlohmann::json* value(std::string_view key);

    void fail(std::string_view key, std::string reason);
    bool failed() const { return error_.has_value(); }
    const std::optional<ArgError>& error() const { return error_; }
    std::string_view command() const { return command_; }

private:
    const nlohmann::json* required(std::string_view key);

    std::string_view command_;
    const nlohmann::json& args_;
    std::optional<ArgError> error_;
};

// Readers of single JSON values shared by the argument reader and the
// structured types: each returns the reason of a mismatch.
std::optional<std::string> read_text(const nlohmann::json& v, std::string& out);
std::optional<std::string> read_u32(const nlohmann::json& v, std::uint32_t& out);
std::optional<std::string> read_u64(const nlohmann::json& v, std::uint64_t& out);
std::optional<std::string> read_i64(const nlohmann::json& v, std::int64_t& out);

}  // namespace norvik::commands
