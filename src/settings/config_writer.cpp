/*
 * Turns a `Config` into JSON text by walking the same section and field tables that the reader
 * uses, so the keys and their order come from the schema. Each field goes through an overload
 * chosen by its type, and lists, optionals and the map come back to it for their contents. A value
 * that cannot be written does not stop the walk: the first fault is remembered, and finish()
 * returns it instead of the text.
 */
#include "settings/config_writer.h"

#include <cmath>
#include <optional>

#include "core/pretty_json.h"
#include "core/text_util.h"
#include "settings/config_fields.h"

namespace norvik {
namespace fs = std::filesystem;
namespace {

class ConfigWriter {
public:
    template <class T>
    void value(const T& v) {
        // bool comes first because it is an integral type too, and int64 before the general
        // integer branch, which writes unsigned numbers.
        if constexpr (std::is_same_v<T, bool>) {
            out_.boolean(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out_.signed_integer(v);
        } else if constexpr (std::is_integral_v<T>) {
            out_.unsigned_integer(v);
        } else if constexpr (std::is_same_v<T, float>) {
            // JSON has no form for infinity or NaN.
            if (!std::isfinite(v)) return fail("number is not finite");
            out_.f32(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!is_valid_utf8(v)) return fail("text contains invalid UTF-8 characters");
            out_.string(v);
        } else if constexpr (std::is_same_v<T, fs::path>) {
            if (!is_valid_utf8(v.native())) return fail("path contains invalid UTF-8 characters");
            out_.string(v.native());
        } else if constexpr (std::is_enum_v<T>) {
            out_.string(enum_text(v));
        } else if constexpr (std::is_same_v<T, std::map<Category, std::string>>) {
            out_.begin_object();
            for (const auto& [category, folder] : v) {  // std::map keeps category order
                out_.key(category_key(category));
                value(folder);
            }
            out_.end_object();
        } else {
            list_or_optional(v);
        }
    }

    // An empty optional is written as null, which the reader turns back into an empty one, so the
    // key is always present.
    template <class T>
    void list_or_optional(const std::optional<T>& v) {
        if (v) value(*v);
        else out_.null();
    }

    template <class T>
    void list_or_optional(const std::vector<T>& v) {
        out_.begin_array();
        for (const auto& element : v) value(element);
        out_.end_array();
    }

    std::expected<std::string, std::string> finish(const Config& config) {
        out_.begin_object();
        for_each_section(config, [&](std::string_view key, std::string_view, const auto& section) {
            out_.key(key);
            out_.begin_object();
            for_each_field(section, [&](std::string_view field_key, const auto& field) {
                out_.key(field_key);
                value(field);
            });
            out_.end_object();
        });
        out_.end_object();
        // Checked only here, since the callbacks above cannot break off the walk.
        if (error_) return std::unexpected(*error_);
        return out_.take();
    }

private:
    void fail(std::string_view message) {
        // Later faults do not replace the first.
        if (!error_) error_ = std::string(message);
        out_.null();  // keeps the layout consistent; the text is thrown away
    }

    PrettyJsonWriter out_;
    std::optional<std::string> error_;
};

}  // namespace

std::expected<std::string, std::string> serialize_config(const Config& config) {
    return ConfigWriter{}.finish(config);
}

}  // namespace norvik
