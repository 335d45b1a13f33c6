/*
 * Builds a `Config` from the parser's events with a stack of frames, one for each open container,
 * except that a whole unknown subtree shares a single skip frame. A key event stores in the top
 * frame what the next value is for; the scalar or container event that follows takes that note out
 * and either writes through the field's pointer or pushes a new frame, and the closing event pops
 * it. The first fault is kept with its byte offset, and the false returned with it stops the
 * parser. Fields are written as they arrive, so after a fault the record is only partly filled.
 */
#include "settings/config_sax.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/strict_json.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "settings/config_fields.h"

namespace norvik::detail {
namespace fs = std::filesystem;
namespace {

// Deeper nesting is refused before it can cost memory or time.
constexpr int kMaxDepth = 128;

struct SectionInfo {
    std::string_view key;
    std::string_view record;
};

// Built once, on first use, by walking a default `Config`. The list keeps the order of
// for_each_section, and a position in it is the section number used by find_field and by the
// frames. The views outlive the local `c`, so the keys must not be stored inside the record.
const std::vector<SectionInfo>& sections() {
    static const std::vector<SectionInfo> list = [] {
        std::vector<SectionInfo> out;
        const Config c;
        for_each_section(c, [&](std::string_view key, std::string_view record, const auto&) {
            out.push_back({key, record});
        });
        return out;
    }();
    return list;
}

std::optional<std::size_t> section_index(std::string_view key) {
    const auto& list = sections();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].key == key) return i;
    }
    return std::nullopt;
}

struct FoundField {
    std::string_view key;  // the schema's own spelling, alive for the whole run
    FieldSlot slot;
};

// Gives a pointer into `c` itself, so the record must stay where it is until the value has been
// written. An unknown key gives nullopt, which key() turns into a skip.
std::optional<FoundField> find_field(Config& c, std::size_t section, std::string_view key) {
    std::optional<FoundField> found;
    std::size_t i = 0;
    for_each_section(c, [&](std::string_view, std::string_view, auto& s) {
        // Counted for each section passed, matching or not, so that `i` stays in step with the
        // positions in sections().
        if (i++ != section) return;
        for_each_field(s, [&](std::string_view k, auto& field) {
            if (!found && k == key) found = FoundField{k, FieldSlot{&field}};
        });
    });
    return found;
}

template <class>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsEnum = std::is_enum_v<T>;

// The type names used in fault messages. An optional field gives the name of its inner type, so
// the message for an optional boolean says "a boolean" and does not mention that null is accepted
// too.
template <class T>
constexpr std::string_view expected_text() {
    if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else if constexpr (kIsOptional<T>) return expected_text<typename T::value_type>();
    else if constexpr (kIsVector<T>) return "a sequence";
    else if constexpr (std::is_same_v<T, std::map<Category, std::string>>) return "a map";
    else return "a string";  // texts, paths and enumerations
}

// Picks the name at run time from the pointer type the slot holds; open() needs it when a
// container arrives for a field that cannot take one.
std::string expected_text(const FieldSlot& slot) {
    return std::visit([](auto* p) { return std::string(expected_text<std::remove_pointer_t<decltype(p)>>()); }, slot);
}

// 18446744073709551616 counts as an integer although it reaches us as a double; 1.0 and 1e3 do
// not, even though their values are whole.
bool is_integer_text(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

std::string unexpected_text(const Scalar& v) {
    struct Describe {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
        std::string operator()(std::int64_t i) const { return fmt::format("integer `{}`", i); }
        std::string operator()(std::uint64_t u) const { return fmt::format("integer `{}`", u); }
        std::string operator()(const NumberToken& n) const {
            return fmt::format("{} `{}`", is_integer_text(n.text) ? "integer" : "floating point", error_excerpt(n.text));
        }
        std::string operator()(const std::string& s) const { return fmt::format("string \"{}\"", error_excerpt(s)); }
    };
    return std::visit(Describe{}, v);
}

// `found` names what the text held instead ("map", "sequence", "null" ...).
std::string invalid_type_text(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

// For a value of the wrong kind, as in "invalid type: integer `5`, expected a boolean".
std::string invalid_type(const Scalar& v, std::string_view expected) {
    return invalid_type_text(unexpected_text(v), expected);
}

// For the right kind of value with a size the field cannot hold, as in "invalid value: integer
// `-1`, expected u32".
std::string invalid_value(const Scalar& v, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected_text(v), expected);
}

// Two choices read "`a` or `b`"; any other count reads "one of `a`, `b`, `c`", in the order of the
// enumeration's table.
template <class E>
std::string unknown_variant(std::string_view text) {
    const auto& values = EnumTexts<E>::values;
    std::string expected;
    if (values.size() == 2) {
        expected = fmt::format("`{}` or `{}`", values[0].text, values[1].text);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) expected += ", ";
            expected += fmt::format("`{}`", values[i].text);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", error_excerpt(text), expected);
}

using ReadResult = std::optional<std::string>;  // the fault, when there is one

// The parser reports a number without a minus sign as unsigned and one with it as signed, so even
// a signed field needs both branches. `out` is written only after the check has passed.
template <class Int>
ReadResult read_integer(Int& out, const Scalar& v) {
    constexpr std::string_view name = expected_text<Int>();
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        // std::in_range compares the mathematical values, so for a u32 field -1 is refused here
        // instead of wrapping round to 4294967295.
        if (!std::in_range<Int>(*i)) return invalid_value(v, name);
        out = static_cast<Int>(*i);
        return std::nullopt;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&v)) {
        if (!std::in_range<Int>(*u)) return invalid_value(v, name);
        out = static_cast<Int>(*u);
        return std::nullopt;
    }
    // Digits alone that came as a float were too large for 64 bits.
    if (const auto* n = std::get_if<NumberToken>(&v); n && is_integer_text(n->text)) return invalid_value(v, name);
    return invalid_type(v, name);
}

// Whole numbers are accepted too. Each 64-bit integer lies far below the largest float, so those
// branches need no range check, though large values lose digits: 16777217 becomes 16777216.
ReadResult read_f32(float& out, const Scalar& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out = static_cast<float>(*i);
        return std::nullopt;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&v)) {
        out = static_cast<float>(*u);
        return std::nullopt;
    }
    if (const auto* n = std::get_if<NumberToken>(&v)) {
        // From half a step above the largest float on, the value rounds to
        // infinity, which no JSON text can hold: the next save could not write
        // it back.
        constexpr double kRoundsToInfinity = 0x1.ffffffp127;
        // 1e39 is finite as a double but past the float limit, so it is refused; fabs applies the
        // same limit to -1e39.
        if (!std::isfinite(n->value) || std::fabs(n->value) >= kRoundsToInfinity) return invalid_value(v, "f32");
        out = static_cast<float>(n->value);
        return std::nullopt;
    }
    return invalid_type(v, "f32");
}

// Chooses the conversion from the field's type at compile time and returns the fault text, or
// nullopt on success. On a fault `out` keeps its former value. It does not record the fault; the
// caller passes the text to fail(), which adds the position.
template <class T>
ReadResult read_value(T& out, const Scalar& v) {
    // bool has to be tested before the integral branch, because std::is_integral_v is true for it
    // as well and 0 or 1 would then be taken for a boolean.
    if constexpr (std::is_same_v<T, bool>) {
        if (const auto* b = std::get_if<bool>(&v)) {
            out = *b;
            return std::nullopt;
        }
        return invalid_type(v, "a boolean");
    } else if constexpr (std::is_integral_v<T>) {
        return read_integer(out, v);
    } else if constexpr (std::is_same_v<T, float>) {
        return read_f32(out, v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, fs::path>) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            out = T(*s);
            return std::nullopt;
        }
        return invalid_type(v, "a string");
    } else if constexpr (kIsOptional<T>) {
        // Null empties the optional, whatever its default was. A null for a field that is not
        // optional ends as an invalid type in its own branch.
        if (std::holds_alternative<std::nullptr_t>(v)) {
            out.reset();
            return std::nullopt;
        }
        typename T::value_type inner{};
        // Read into a temporary by the inner type's rules, so a bad value does not disturb what
        // the optional held.
        if (auto err = read_value(inner, v)) return err;
        out = std::move(inner);
        return std::nullopt;
    } else if constexpr (kIsEnum<T>) {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) return invalid_type(v, "a string");
        if (auto e = enum_from_text_or_fallback<T>(*s)) {
            out = *e;
            return std::nullopt;
        }
        return unknown_variant<T>(*s);
    } else {
        // Lists and the destinations map need a container, not a scalar.
        return invalid_type(v, expected_text<T>());
    }
}

}  // namespace

ConfigSax::ConfigSax(std::function<std::size_t()> consumed) : consumed_(std::move(consumed)) {}

// Only the first fault is kept. The offset is taken now, while the parser still stands where the
// fault was found. The result is false in each case, so that a handler can write `return
// fail(...)` and stop the parse with it.
bool ConfigSax::fail(std::string description) {
    if (!failure_) failure_ = Failure{std::move(description), consumed_(), in_number_};
    return false;
}

// May reallocate the stack, so a `Frame&` obtained earlier must not be used after this call.
bool ConfigSax::push(Frame frame) {
    stack_.push_back(std::move(frame));
    return true;
}

// Handles each null, boolean, number and string by what the innermost open container expects. With
// no container open the text's top level is itself a scalar, which cannot be a `Config`.
bool ConfigSax::scalar(Scalar value) {
    if (stack_.empty()) return fail(invalid_type(value, "struct Config"));
    Frame& frame = stack_.back();
    switch (frame.kind) {
        case Kind::skip:
            return true;
        case Kind::list:
            return std::visit(
                [&](auto* target) {
                    using T = std::remove_pointer_t<decltype(target)>;
                    // std::visit compiles this body for each type a slot can hold, so the branch
                    // is needed even though open() gives list frames only vector targets.
                    if constexpr (kIsVector<T>) {
                        typename T::value_type element{};
                        if (auto err = read_value(element, value)) return fail(std::move(*err));
                        target->push_back(std::move(element));
                        return true;
                    } else {
                        return fail("internal: list frame without a list");
                    }
                },
                *frame.target);
        case Kind::destinations: {
            // A JSON key comes before its value, so key() has already put the category here;
            // std::get would throw if it had not.
            const auto category = std::get<ExpectCategory>(std::exchange(frame.pending, std::monostate{})).category;
            std::string folder;
            if (auto err = read_value(folder, value)) return fail(std::move(*err));
            // A category given twice keeps the later folder.
            (*std::get<std::map<Category, std::string>*>(*frame.target))[category] = std::move(folder);
            return true;
        }
        case Kind::root:
        case Kind::section:
            break;
    }
    // Taken out and cleared in one step, so that a note serves exactly one value.
    const Pending pending = std::exchange(frame.pending, std::monostate{});
    // A section must be an object: even null is refused here and does not stand for the section's
    // defaults.
    if (const auto* section = std::get_if<ExpectSection>(&pending)) {
        return fail(invalid_type(value, fmt::format("struct {}", sections()[section->index].record)));
    }
    if (const auto* field = std::get_if<ExpectField>(&pending)) {
        auto err = std::visit([&](auto* target) { return read_value(*target, value); }, field->slot);
        return err ? fail(std::move(*err)) : true;
    }
    return true;  // the value of a skipped key
}

// Decides what an opening brace or bracket starts. The cases run from the outside in: the top
// level, then containers inside a skipped value, a list or the map, and last the value of a key in
// the root or in a section.
bool ConfigSax::open(bool is_object) {
    const std::string_view found = is_object ? "map" : "sequence";
    // Counted before the frame is looked at, so nesting inside skipped values is limited too. 128
    // levels are accepted and the 129th is refused.
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    if (stack_.empty()) {
        if (!is_object) return fail(invalid_type_text(found, "struct Config"));
        return push({Kind::root});
    }
    Frame& frame = stack_.back();
    switch (frame.kind) {
        case Kind::skip:
            // A skipped subtree needs no frames of its own, only a count of its open containers.
            ++frame.skip_depth;
            return true;
        case Kind::list:
        case Kind::destinations:
            // List elements and destination folders are texts or paths, so a nested container
            // cannot be one.
            return fail(invalid_type_text(found, "a string"));
        case Kind::root:
        case Kind::section:
            break;
    }
    const Pending pending = std::exchange(frame.pending, std::monostate{});
    // The count starts at 1 for this container itself. For an unknown key with the value {"a":[1]}
    // it goes 1, 2 at the bracket, 1 when the list closes and 0 at the last brace, where close()
    // removes the frame.
    if (std::holds_alternative<ExpectSkip>(pending)) return push({.kind = Kind::skip, .skip_depth = 1});
    if (const auto* section = std::get_if<ExpectSection>(&pending)) {
        if (!is_object) return fail(invalid_type_text(found, fmt::format("struct {}", sections()[section->index].record)));
        return push({.kind = Kind::section, .section = section->index});
    }
    // Sections and skipped keys have been dealt with above, and key() stores nothing else in a
    // root or section frame, so a field is what remains.
    const FieldSlot slot = std::get<ExpectField>(pending).slot;
    if (is_object) {
        // The map is cleared first, so the entries in the text replace the default ones and are
        // not merged with them.
        if (auto* map = std::get_if<std::map<Category, std::string>*>(&slot)) {
            (*map)->clear();
            return push({.kind = Kind::destinations, .target = slot});
        }
    } else if (auto* texts = std::get_if<std::vector<std::string>*>(&slot)) {
        (*texts)->clear();  // an empty list stays empty, it does not mean the default
        return push({.kind = Kind::list, .target = slot});
    } else if (auto* paths = std::get_if<std::vector<fs::path>*>(&slot)) {
        (*paths)->clear();
        return push({.kind = Kind::list, .target = slot});
    }
    // Reached by an object for anything but the map and by an array for anything but a list.
    return fail(invalid_type_text(found, expected_text(slot)));
}

// Serves objects and arrays alike, as the parser has already matched the brackets. A skip frame
// goes only when its outermost container closes; each other frame goes at once, which leaves its
// parent ready for the next key or the end.
bool ConfigSax::close() {
    --depth_;
    Frame& frame = stack_.back();
    if (frame.kind == Kind::skip && --frame.skip_depth > 0) return true;
    stack_.pop_back();
    return true;
}

// Notes in the top frame what the coming value is for. Inside a skipped value keys are ignored, so
// repeats there are no fault.
bool ConfigSax::key(json::string_t& name) {
    Frame& frame = stack_.back();
    switch (frame.kind) {
        case Kind::skip:
            return true;
        case Kind::destinations: {
            auto category = parse_category_key(name);
            if (!category) return fail(category.error());
            frame.pending = ExpectCategory{*category};
            return true;
        }
        case Kind::list:
            return fail("internal: key inside a list");
        case Kind::root:
        case Kind::section:
            break;
    }
    // Takes the schema's spelling and not `name`, because `seen` keeps views and the parser's
    // string need not last beyond this event. Still empty after the lookup means the key is
    // unknown.
    std::string_view known;
    Pending next;
    if (frame.kind == Kind::root) {
        if (const auto index = section_index(name)) {
            known = sections()[*index].key;
            next = ExpectSection{*index};
        }
    } else if (const auto field = find_field(config_, frame.section, name)) {
        known = field->key;
        next = ExpectField{field->slot};
    }
    if (known.empty()) {
        frame.pending = ExpectSkip{};  // unknown keys are read and dropped
        return true;
    }
    // A repeat is refused at the second key, before its value is read and even if both values are
    // equal. Each section has its own frame, so `minutes` may stand in both `focus` and `pause`.
    for (const auto seen : frame.seen) {
        if (seen == known) return fail(duplicate_field_text(name));
    }
    frame.seen.push_back(known);
    frame.pending = next;
    return true;
}

bool ConfigSax::null() { return scalar(nullptr); }
bool ConfigSax::boolean(bool value) { return scalar(value); }
// The flag is up only while the value is being handled, so that a fault raised meanwhile is marked
// as coming after a number and the reader can step back over the extra byte.
bool ConfigSax::number(Scalar value) {
    in_number_ = true;
    const bool ok = scalar(std::move(value));
    in_number_ = false;
    return ok;
}
bool ConfigSax::number_integer(json::number_integer_t value) { return number(static_cast<std::int64_t>(value)); }
bool ConfigSax::number_unsigned(json::number_unsigned_t value) { return number(static_cast<std::uint64_t>(value)); }
bool ConfigSax::number_float(json::number_float_t value, const json::string_t& text) {
    return number(NumberToken{value, text});
}
// The SAX interface lets a handler move the string out, which saves a copy.
bool ConfigSax::string(json::string_t& value) { return scalar(std::move(value)); }
// Belongs to the library's binary formats; JSON text has no such value.
bool ConfigSax::binary(json::binary_t&) { return fail("unexpected binary value"); }
bool ConfigSax::start_object(std::size_t) { return open(true); }
bool ConfigSax::end_object() { return close(); }
bool ConfigSax::start_array(std::size_t) { return open(false); }
bool ConfigSax::end_array() { return close(); }

bool ConfigSax::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax
    // error while parsing value - ..." keeps only the fault; the position is
    // added the same way as for the other faults.
    std::string_view what = error.what();
    // The search for ": " starts at "parse error", not at the front of the message. A message
    // without these words is kept whole.
    if (const auto at = what.find("parse error"); at != std::string_view::npos) {
        if (const auto colon = what.find(": ", at); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    // The description quotes the bytes last read; those may be the very bytes
    // that are not UTF-8, and the log must stay readable text.
    std::string description = json_fault_text(what);
    if (!is_valid_utf8(description)) {
        for (char& c : description) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
    }
    return fail(std::move(description));
}

}  // namespace norvik::detail
