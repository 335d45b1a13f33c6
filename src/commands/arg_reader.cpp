/*
 * Turns JSON values into typed command arguments and words the reason when one does not fit. The
 * free read_ functions check a single value, write their output only on success and return the
 * mismatch text. The ArgReader methods look a key up in the arguments, check the value themselves
 * or through such a reader, and record a mismatch with fail. They share error_: once it is set,
 * later reads hand back a default, so a result counts only while failed() is false.
 */
#include "commands/arg_reader.h"

#include <limits>

#include <fmt/format.h>

#include "core/unicode_text.h"

namespace norvik::commands {
namespace {
using nlohmann::json;

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case json::value_t::string:
            // Dumping the excerpt as JSON adds the quotes and escapes control characters. The
            // replace handler matters because dump throws on invalid UTF-8 by default, and
            // building an error text must not fail on the very value it reports.
            return fmt::format("string {}", json(error_excerpt(v.get_ref<const std::string&>()))
                                                .dump(-1, ' ', false, json::error_handler_t::replace));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "a value";
    }
}

// Goes by how the number is stored: 3 passes, while 3.0 is parsed as floating point and is refused
// by the integer readers.
bool is_integer(const json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace

std::string invalid_args_text(std::string_view command, const ArgError& error) {
    // A key may be a page's own (one it gave twice), so it is cut like any value quoted back.
    return fmt::format("invalid args `{}` for command `{}`: {}", error_excerpt(error.key), error_excerpt(command),
                       error.reason);
}

std::string type_mismatch(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// For a value of the right type but outside the range; a wrong type goes to type_mismatch.
std::string value_mismatch(const json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::optional<std::string> read_text(const json& v, std::string& out) {
    if (!v.is_string()) return type_mismatch(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_u32(const json& v, std::uint32_t& out) {
    if (!is_integer(v)) return type_mismatch(v, "u32");
    // The parser stores non-negative integers as unsigned and negative ones as signed, so the
    // range check reads the number the way it is stored. 4294967295 passes; 4294967296 and -1 are
    // value mismatches.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()
                               : v.get<std::int64_t>() < 0 ||
                                     v.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return value_mismatch(v, "u32");
    }
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return std::nullopt;
}

std::optional<std::string> read_u64(const json& v, std::uint64_t& out) {
    if (!is_integer(v)) return type_mismatch(v, "u64");
    // is_number_integer is also true for unsigned numbers. Without the second test,
    // 18446744073709551615 would be read as the signed -1 and refused.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0) {
        return value_mismatch(v, "u64");
    }
    out = v.get<std::uint64_t>();
    return std::nullopt;
}

std::optional<std::string> read_i64(const json& v, std::int64_t& out) {
    if (!is_integer(v)) return type_mismatch(v, "i64");
    // Only an unsigned number can be too large here: 9223372036854775807 still fits, one more does
    // not.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        return value_mismatch(v, "i64");
    }
    out = v.get<std::int64_t>();
    return std::nullopt;
}

void ArgReader::fail(std::string_view key, std::string reason) {
    // The first failure wins, so the page hears about the earliest key that went wrong and not
    // about a later one.
    if (!error_) error_ = ArgError{std::string(key), std::move(reason)};
}

// Gives a pointer into the caller's JSON, or null once a failure is recorded. Arguments that are
// not an object count as having no keys, so they are reported as a missing key. A key holding JSON
// null is present and gets a pointer; the type check after it decides.
const json* ArgReader::required(std::string_view key) {
    if (error_) return nullptr;
    if (args_.is_object()) {
        if (auto it = args_.find(key); it != args_.end()) return &*it;
    }
    fail(key, fmt::format("command {} missing required key {}", command_, key));
    return nullptr;
}

const json* ArgReader::value(std::string_view key) { return required(key); }

std::string ArgReader::text(std::string_view key) {
    std::string out;
    if (const json* v = required(key)) {
        if (auto r = read_text(*v, out)) fail(key, *r);
    }
    return out;
}

std::optional<std::string> ArgReader::text_or_null(std::string_view key) {
    // No value can mean an absent key, an explicit null, arguments that are not an object, or a
    // failure; only the last sets error_.
    if (error_ || !args_.is_object()) return std::nullopt;
    const auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        fail(key, type_mismatch(*it, "a string or null"));
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool ArgReader::boolean_or(std::string_view key, bool absent) {
    // The default covers an absent key only. An explicit null goes on to boolean and is reported
    // as a type mismatch, unlike in text_or_null.
    if (error_ || !args_.is_object() || !args_.contains(key)) return absent;
    return boolean(key);
}

bool ArgReader::boolean(std::string_view key) {
    const json* v = required(key);
    if (!v) return false;
    if (!v->is_boolean()) {
        fail(key, type_mismatch(*v, "a boolean"));
        return false;
    }
    return v->get<bool>();
}

std::uint32_t ArgReader::u32(std::string_view key) {
    std::uint32_t out = 0;
    if (const json* v = required(key)) {
        if (auto r = read_u32(*v, out)) fail(key, *r);
    }
    return out;
}

std::uint64_t ArgReader::u64(std::string_view key) {
    std::uint64_t out = 0;
    if (const json* v = required(key)) {
        if (auto r = read_u64(*v, out)) fail(key, *r);
    }
    return out;
}

std::int64_t ArgReader::i64(std::string_view key) {
    std::int64_t out = 0;
    if (const json* v = required(key)) {
        if (auto r = read_i64(*v, out)) fail(key, *r);
    }
    return out;
}

double ArgReader::number(std::string_view key) {
    const json* v = required(key);
    if (!v) return 0;
    // Integers are accepted too: 120 gives 120.0.
    if (!v->is_number()) {
        fail(key, type_mismatch(*v, "f64"));
        return 0;
    }
    return v->get<double>();
}

std::vector<std::string> ArgReader::texts(std::string_view key) {
    std::vector<std::string> out;
    const json* v = required(key);
    if (!v) return out;
    if (!v->is_array()) {
        fail(key, type_mismatch(*v, "a sequence"));
        return out;
    }
    out.reserve(v->size());
    for (const auto& item : *v) {
        std::string s;
        // One bad item drops the whole list: ["a", 3] gives an empty vector and the reason
        // "invalid type: integer `3`, expected a string", under the list's key.
        if (auto r = read_text(item, s)) {
            fail(key, *r);
            return {};
        }
        out.push_back(std::move(s));
    }
    return out;
}

Category ArgReader::category(std::string_view key) {
    const std::string t = text(key);
    // A failed read leaves t empty, so parsing stops here and the caller gets the placeholder
    // category.
    if (error_) return Category::altro;
    auto c = parse_category_key(t);
    if (!c) {
        fail(key, c.error());
        return Category::altro;
    }
    return *c;
}

std::string ArgReader::one_of(std::string_view key, std::span<const std::string_view> names) {
    std::string t = text(key);
    if (error_) return t;
    for (auto n : names) {
        if (n == t) return t;
    }
    std::string list;
    for (auto n : names) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", n);
    }
    // With the names "note" and "file", the text "pdf" gives "unknown variant `pdf`, expected one
    // of `note`, `file`".
    fail(key, fmt::format("unknown variant `{}`, expected one of {}", error_excerpt(t), list));
    return {};
}

// Returns a copy, or an empty object on failure. type_name serves only the error text; the fields
// inside are not checked here.
json ArgReader::object(std::string_view key, std::string_view type_name) {
    const json* v = required(key);
    if (!v) return json::object();
    if (!v->is_object()) {
        fail(key, type_mismatch(*v, fmt::format("struct {}", type_name)));
        return json::object();
    }
    return *v;
}

}  // namespace norvik::commands
