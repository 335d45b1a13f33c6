#pragma once
// The event handler that turns nlohmann-json's SAX events into a `Config`
// while enforcing the strict rules the default parser does not know: a key
// repeated within an object, integers written with a fraction, values out of
// range, unknown values of strict enumerations. Internal to the reader.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/config.h"

namespace norvik::detail {

// A field of the record being filled, by its type.
using FieldSlot = std::variant<bool*, std::uint32_t*, std::uint64_t*, std::int64_t*, float*, std::string*,
                               std::filesystem::path*, std::optional<std::filesystem::path>*,
                               std::optional<std::string>*, std::optional<Language>*, std::optional<bool>*,
                               std::vector<std::string>*, std::vector<std::filesystem::path>*,
                               std::map<Category, std::string>*, GpuMode*, PetSize*, PetActivity*, UiLanguage*>;

// A number as the text gave it: nlohmann reports integers too large for 64
// bits as floating point, so the token decides what kind of number it was.
struct NumberToken {
    double value;
    std::string text;
};

using Scalar = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, NumberToken, std::string>;

class ConfigSax {
public:
    using json = nlohmann::json;

    // `consumed` tells how many input bytes the parser has read so far; an
    // error is placed there.
    explicit ConfigSax(std::function<std::size_t()> consumed);

    bool null();
    bool boolean(bool value);
    bool number_integer(json::number_integer_t value);
    bool number_unsigned(json::number_unsigned_t value);
    bool number_float(json::number_float_t value, const json::string_t& text);
    bool string(json::string_t& value);
    bool binary(json::binary_t& value);
    bool start_object(std::size_t elements);
    bool key(json::string_t& name);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error);

    struct Failure {
        std::string description;
        std::size_t offset;  // bytes read when the fault was found
        // The lexer reads one byte past a number to see where it ends.
        bool after_number = false;
    };
    const std::optional<Failure>& failure() const { return failure_; }
    Config take() { return std::move(config_); }

private:
    struct ExpectSection { std::size_t index; };
    struct ExpectField { FieldSlot slot; };
    struct ExpectSkip {};
    struct ExpectCategory { Category category; };
    using Pending = std::variant<std::monostate, ExpectSection, ExpectField, ExpectSkip, ExpectCategory>;

    enum class Kind { root, section, list, destinations, skip };
    struct Frame {
        Kind kind;
        std::size_t section = 0;               // section frames
        std::vector<std::string_view> seen;    // keys met so far (root and section frames)
        Pending pending;                       // what the next value is for
        std::optional<FieldSlot> target;       // list and destinations frames
        int skip_depth = 0;                    // skip frames
    };

    bool scalar(Scalar value);
    bool number(Scalar value);
    bool open(bool is_object);
    bool close();
    bool fail(std::string description);
    bool push(Frame frame);

    std::function<std::size_t()> consumed_;
    Config config_;
    std::vector<Frame> stack_;
    int depth_ = 0;
    bool in_number_ = false;
    std::optional<Failure> failure_;
};

}  // namespace norvik::detail
