/*
 * Builds JSON text by appending to one string while a stack of open containers decides commas,
 * line breaks and indentation. Each value first passes through before_value, which places it when
 * the innermost container is an array; inside an object, key must come before each value. Each end
 * call must match the latest open begin, since it pops the stack unchecked. Real numbers go
 * through layout_real, which rearranges the digits of std::to_chars without rounding again.
 */
#include "core/pretty_json.h"

#include <charconv>

namespace norvik {
namespace {

template <class Int>
std::string decimal(Int value) {
    // The longest 64-bit value, the lowest negative one, takes 20 characters.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Lays out the shortest round-trip digits of a value (its scientific form)
// as the usual JSON writers do: plain decimals from 1e-6 up to 1e13, exponent
// form outside, and ".0" on whole numbers so the value stays a real number.
std::string layout_real(std::string_view sci) {
    std::string out;
    if (sci.starts_with('-')) {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    // std::from_chars accepts a minus sign but not a plus, so the plus of "1e+20" is skipped by
    // hand.
    std::from_chars(exp_text.data() + (exp_text.starts_with('+') ? 1 : 0), exp_text.data() + exp_text.size(), exp10);
    // The sign is already in out, so negative zero becomes "-0.0".
    if (digits == "0") return out + "0.0";

    const int length = static_cast<int>(digits.size());
    // 12.5 arrives as "1.25e+01": digits "125" and exp10 1 give k = -1 and kk = 2, so the point
    // goes after two digits.
    const int k = exp10 - (length - 1);  // value = digits * 10^k
    const int kk = length + k;            // 10^(kk-1) <= value < 10^kk
    // 1500 has digits "15", k = 2 and kk = 4, so two zeros are added: "1500.0". 1e13 has kk = 14
    // and falls through to the exponent form.
    if (k >= 0 && kk <= 13) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        // For 1e-6, kk is -5: five zeros and then the digit give "0.000001". 1e-7 has kk = -6 and
        // takes the exponent form.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // The exponent counts from the first digit and has no plus sign or padding: 1.5e-7 has kk
        // = -6 and ends in "e-7".
        out += decimal(kk - 1);
    }
    return out;
}

}  // namespace

std::string format_f32(float value) {
    char buf[64];
    // The float overload matters: widened to double first, 0.1f would print as
    // 0.10000000149011612.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return layout_real(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

std::string format_f64(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return layout_real(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

std::string json_string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // char may be signed, and then UTF-8 bytes from 0x80 up would compare below 0x20
                // and be escaped; the cast prevents that.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                    out += kHex[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void PrettyJsonWriter::indent() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void PrettyJsonWriter::start_member() {
    Level& level = levels_.back();
    // The comma is written before each later member, not after the current one, so none is left
    // before the closing bracket.
    if (level.has_members) out_ += ',';
    level.has_members = true;
    indent();
}

// Array elements start their own line; object members did so in key().
void PrettyJsonWriter::before_value() {
    // A top-level value has no open level and gets no line break before it.
    if (!levels_.empty() && levels_.back().is_array) start_member();
}

void PrettyJsonWriter::begin_object() {
    // Must run before the push, because it has to look at the enclosing container, not the new
    // one.
    before_value();
    out_ += '{';
    levels_.push_back({false});
}

void PrettyJsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({true});
}

void PrettyJsonWriter::end_object() {
    const bool had_members = levels_.back().has_members;
    // Popped before indent() so that the closing brace lines up with the line that opened it; an
    // empty object skips the break and stays "{}".
    levels_.pop_back();
    if (had_members) indent();
    out_ += '}';
}

void PrettyJsonWriter::end_array() {
    const bool had_members = levels_.back().has_members;
    levels_.pop_back();
    if (had_members) indent();
    out_ += ']';
}

void PrettyJsonWriter::key(std::string_view name) {
    // Places the whole member, so the value that follows adds no comma or line break of its own.
    start_member();
    out_ += json_string_literal(name);
    out_ += ": ";
}

void PrettyJsonWriter::null() {
    before_value();
    out_ += "null";
}

void PrettyJsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void PrettyJsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += decimal(value);
}

void PrettyJsonWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += decimal(value);
}

void PrettyJsonWriter::f32(float value) {
    before_value();
    out_ += format_f32(value);
}

void PrettyJsonWriter::f64(double value) {
    before_value();
    out_ += format_f64(value);
}

void PrettyJsonWriter::string(std::string_view text) {
    before_value();
    out_ += json_string_literal(text);
}

}  // namespace norvik
