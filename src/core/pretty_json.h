#pragma once
// A JSON text writer with a fixed, byte-exact layout: two spaces per level, a
// colon and one space after each key, "{}" and "[]" for empty containers and
// no line break after the last bracket. Used for files people may open and
// that must not change when nothing in them changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

// The shortest decimal text that reads back as the same single-precision value,
// always with a fraction or an exponent: 0.1f -> "0.1", 1.0f -> "1.0",
// 1e20f -> "1e20", 1e-7f -> "1e-7". The value must be finite.
std::string format_f32(float value);
// The same for a double-precision value (1.0 -> "1.0", 0.1 -> "0.1").
std::string format_f64(double value);

// `text` as a JSON string literal: quotation mark, backslash and control
// characters escaped, everything else (non-ASCII included) copied as it is.
std::string json_string_literal(std::string_view text);

class PrettyJsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts the next member of the open object.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void f32(float value);
    void f64(double value);
    void string(std::string_view text);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool is_array;
        bool has_members = false;
    };
    void start_member();
    void before_value();
    void indent();

    std::string out_;
    std::vector<Level> levels_;
};

}  // namespace norvik
