/*
 * Turns a Journal into JSON text and back, and raw names into text that JSON can hold. Reading
 * goes from parse_strict_json through members, which picks out the fields, to a type check of each
 * value; the first failure ends it with a message and no partial Journal. Neither direction calls
 * encode_name or decode_name, so whoever fills or uses a Snapshot has to apply them.
 */
#include "desktop/portable/journal.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/strict_json.h"
#include "core/unicode_text.h"

namespace norvik::desktop {
namespace {

using json = nlohmann::json;

std::string type_name(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "boolean";
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    if (v.is_array()) return "sequence";
    return "map";
}

std::string invalid(const json& v, std::string_view expected) {
    return "invalid type: " + type_name(v) + ", expected " + std::string(expected);
}

// Finds the N fields of v in the order of names, whether v is an object or an array of exactly N
// values. The result points into v, so v must outlive it. Written as an array, a snapshot is
// [["k"],[["k","f"]]]: slot 0 holds keys, slot 1 values.
template <std::size_t N>
std::expected<std::array<const json*, N>, std::string> members(const json& v, const std::array<std::string_view, N>& names,
                                                               std::string_view type) {
    std::array<const json*, N> out{};
    if (v.is_array()) {
        if (v.size() < N) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                                                 std::string(type) + " with " + std::to_string(N) + " elements");
        if (v.size() > N) return std::unexpected("trailing elements in " + std::string(type));
        for (std::size_t i = 0; i < N; ++i) out[i] = &v[i];
        return out;
    }
    if (!v.is_object()) return std::unexpected(invalid(v, type));
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = v.find(std::string(names[i]));
        if (it == v.end()) return std::unexpected("missing field `" + std::string(names[i]) + "`");
        out[i] = &*it;
    }
    return out;
}

std::expected<Snapshot, std::string> read_snapshot(const json& v) {
    static constexpr std::array<std::string_view, 2> kNames{"keys", "values"};
    auto m = members(v, kNames, "struct Snapshot");
    if (!m) return std::unexpected(m.error());
    const json& keys = *(*m)[0];
    const json& values = *(*m)[1];
    if (!keys.is_array()) return std::unexpected(invalid(keys, "a sequence"));
    if (!values.is_array()) return std::unexpected(invalid(values, "a sequence"));
    Snapshot s;
    for (const json& k : keys) {
        if (!k.is_string()) return std::unexpected(invalid(k, "a string"));
        // Both members are sets, so an entry listed twice is read as one, without an error.
        s.keys.insert(k.get<std::string>());
    }
    for (const json& pair : values) {
        // The array and size tests must come first: operator[] on a const json array does not
        // check its index, and the chain stops before pair[1] could be read past the end.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return std::unexpected(invalid(pair, "a tuple of size 2"));
        }
        s.values.emplace(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return s;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Needs a character that is_hex accepts. Digits sort below letters in ASCII, and | 0x20 folds
// upper case to lower: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

// Walks by character rather than by byte, so valid multi-byte text is copied whole. Escaping the
// percent sign keeps a name that really contains "%41" apart from an escaped byte: it is written
// as %2541.
std::string encode_name(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t next = i;
        const char32_t c = next_char(bytes, next);
        const std::string_view piece = bytes.substr(i, next - i);
        // A decoded U+FFFD that was not written as such marks bytes that are no text.
        const bool text = c != U'\uFFFD' || piece == "\xEF\xBF\xBD";
        if (text && piece != "%") {
            out += piece;
        } else {
            for (const char b : piece) {
                // char may be signed; without the cast a byte such as E9 could be negative and
                // index outside kHex. Here it gives 14 and 9, so "%E9".
                const auto u = static_cast<unsigned char>(b);
                out += '%';
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            }
        }
        i = next;
    }
    return out;
}

std::string decode_name(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is, as in "50%". The index
        // then skips the digits, so decoded output is not decoded again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string journal_json(const Journal& j) {
    // Created as an array, not left default, because an empty set would otherwise be written as
    // null, which read_snapshot refuses.
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const auto& k : j.before.keys) keys.push_back(k);
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const auto& [k, v] : j.before.values) values.push_back({k, v});
    nlohmann::ordered_json before;
    before["keys"] = std::move(keys);
    before["values"] = std::move(values);
    nlohmann::ordered_json out;
    out["session"] = j.session;
    out["machine"] = j.machine;
    out["before"] = std::move(before);
    // Indent -1 gives the compact form. With the replace handler, bytes that are not UTF-8 come
    // out as U+FFFD; the default handler would throw.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<Journal, std::string> read_journal(std::string_view bytes) {
    auto parsed = parse_strict_json(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    // The indexes into m below follow this order, which is also the order of the array form, so
    // changing it changes what can be read.
    static constexpr std::array<std::string_view, 3> kNames{"session", "machine", "before"};
    auto m = members(*parsed, kNames, "struct Journal");
    if (!m) return std::unexpected(m.error());
    const json& session = *(*m)[0];
    const json& machine = *(*m)[1];
    if (!session.is_string()) return std::unexpected(invalid(session, "a string"));
    if (!machine.is_string()) return std::unexpected(invalid(machine, "a string"));
    auto before = read_snapshot(*(*m)[2]);
    if (!before) return std::unexpected(before.error());
    return Journal{session.get<std::string>(), machine.get<std::string>(), std::move(*before)};
}

}  // namespace norvik::desktop
