#include "core/strict_json.h"

#include <set>
#include <vector>

namespace norvik {
namespace {

using json = nlohmann::json;

// Builds the value like the library's own reader, but refuses repeated keys.
class StrictSax {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    bool string(json::string_t& v) { return put(v); }
    bool binary(json::binary_t& v) { return put(json::binary(v)); }
    bool start_object(std::size_t) {
        if (!put(json::object())) return false;
        keys_.emplace_back();
        return true;
    }
    bool key(json::string_t& name) {
        if (!keys_.back().insert(name).second) {
            error_ = "chiave ripetuta: " + name;
            return false;
        }
        pending_key_ = name;
        return true;
    }
    bool end_object() {
        keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return put(json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool put(json v) {
        const bool container = v.is_object() || v.is_array();
        json* slot = nullptr;
        if (stack_.empty()) {
            root_ = std::move(v);
            slot = &root_;
        } else if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(v));
            slot = &stack_.back()->back();
        } else {
            slot = &(*stack_.back())[pending_key_];
            *slot = std::move(v);
        }
        if (container) stack_.push_back(slot);
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::vector<std::set<std::string>> keys_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

std::expected<json, std::string> parse_strict_json(std::string_view text) {
    StrictSax sax;
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(sax.error().empty() ? std::string("JSON non valido") : sax.error());
    return sax.take();
}

}  // namespace norvik
