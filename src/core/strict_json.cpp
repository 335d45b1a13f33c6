/*
 * Turns JSON text into a tree or an error text by running nlohmann's SAX parser over a handler
 * that returns false to stop it. TreeSax builds the value; both parsing functions reach it through
 * parse_tree and differ in whether repeated keys are refused. RepeatSax builds no value and tracks
 * the open objects and arrays to report the path to a repeat. Errors are in Italian or in the
 * library's words, and json_fault_in_both recognises them by their wording, so the texts and that
 * function must change together.
 */
#include "core/strict_json.h"

#include <set>
#include <vector>

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik {
namespace {

using json = nlohmann::json;

// The reader's faults in its own words; the library's stay in its English.
constexpr BiText kTooDeep{"JSON annidato oltre {} livelli", "JSON nested deeper than {} levels"};
// The placeholder has to stay at the end of the Italian text: json_fault_in_both takes whatever
// follows the words before it as the key.
constexpr BiText kRepeatedKey{"chiave ripetuta: {}", "repeated key: {}"};
constexpr BiText kNotJson{"JSON non valido", "invalid JSON"};

std::string too_deep_text() { return fill(kTooDeep.it, {std::to_string(kJsonMostNesting)}); }

// Builds the value like the library's own reader, with its nesting bounded;
// when `refuse_repeats`, a key given twice in one object is an error.
class TreeSax {
public:
    explicit TreeSax(bool refuse_repeats) : refuse_repeats_(refuse_repeats) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    bool string(json::string_t& v) { return put(std::move(v)); }
    bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
    bool start_object(std::size_t) {
        if (!put(json::object())) return false;
        // Pushed only when repeats are refused and popped under the same condition in
        // end_object(), so keys_.back() belongs to the innermost open object.
        if (refuse_repeats_) keys_.emplace_back();
        return true;
    }
    bool key(json::string_t& name) {
        if (refuse_repeats_ && !keys_.back().insert(name).second) {
            error_ = fill(kRepeatedKey.it, {error_excerpt(name)});
            return false;
        }
        // Held until the member's value arrives, when put() files it under this name.
        pending_key_ = std::move(name);
        return true;
    }
    bool end_object() {
        if (refuse_repeats_) keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return put(json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = json_fault_text(e.what());
        return false;
    }

    json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool put(json v) {
        const bool container = v.is_object() || v.is_array();
        // Scalars pass at any depth; with 128 containers open, a 129th is refused before it is
        // stored.
        if (container && stack_.size() == kJsonMostNesting) {
            error_ = too_deep_text();
            return false;
        }
        json* slot = nullptr;
        if (stack_.empty()) {
            root_ = std::move(v);
            slot = &root_;
        } else if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(v));
            slot = &stack_.back()->back();
        } else {
            // operator[] finds an existing member as well as making a new one, so when repeats are
            // allowed the later value overwrites the earlier.
            slot = &(*stack_.back())[pending_key_];
            *slot = std::move(v);
        }
        // The pointer stays valid while the container is open, because its parent gains no further
        // element until the container is closed and popped.
        if (container) stack_.push_back(slot);
        return true;
    }

    bool refuse_repeats_;
    json root_;
    // Open containers from the root inward, pointing into root_.
    std::vector<json*> stack_;
    std::vector<std::set<std::string>> keys_;
    std::string pending_key_;
    std::string error_;
};

// Follows the nesting only, to name where a key repeats.
class RepeatSax {
public:
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return enter(true); }
    bool key(json::string_t& name) {
        Frame& f = frames_.back();
        if (!f.keys.insert(name).second) {
            RepeatedKey r{{}, name};
            // The last frame is the object holding the repeat, so it is left out:
            // {"a":[{"b":1,"b":2}]} gives the path "a", "" and the key "b".
            for (std::size_t i = 0; i + 1 < frames_.size(); ++i) r.path.push_back(frames_[i].current);
            found_ = std::move(r);
            return false;
        }
        f.current = name;
        return true;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(false); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<RepeatedKey> take() { return std::move(found_); }

private:
    struct Frame {
        bool object;
        std::set<std::string> keys;
        std::string current;  // the member being read ("" inside an array)
    };
    bool value() { return true; }
    // Deeper texts are no JSON this program reads.
    bool enter(bool object) {
        if (frames_.size() == kJsonMostNesting) return false;
        frames_.push_back({object, {}, {}});
        return true;
    }
    bool leave() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
    std::optional<RepeatedKey> found_;
};

std::expected<json, std::string> parse_tree(std::string_view text, bool refuse_repeats) {
    TreeSax sax(refuse_repeats);
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const json::exception& e) {
        return std::unexpected(json_fault_text(e.what()));
    }
    // A stop without a recorded message still has to yield an error text, so the generic one is
    // used.
    if (!ok) return std::unexpected(sax.error().empty() ? std::string(kNotJson.it) : sax.error());
    return sax.take();
}

}  // namespace

// Reading ends at the first repeat, so the text after it is not checked.
std::optional<RepeatedKey> find_repeated_key(std::string_view text) {
    RepeatSax sax;
    try {
        json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return sax.take();
}

std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + error_excerpt(key) + "`"; }

BiString json_fault_in_both(std::string_view fault) {
    if (fault == too_deep_text()) return fill_both(kTooDeep, {std::to_string(kJsonMostNesting)});
    if (fault == kNotJson.it) return BiString::of(kNotJson);
    const std::string_view repeated = std::string_view(kRepeatedKey.it).substr(0, kRepeatedKey.it.find("{}"));
    if (fault.starts_with(repeated)) return fill_both(kRepeatedKey, {fault.substr(repeated.size())});
    return {std::string(fault), std::string(fault)};
}

std::string json_fault_text(std::string_view what) {
    // Taking the outermost quotes keeps an apostrophe inside the quoted token from ending it
    // early; with fewer than two quotes the text comes back whole.
    const auto open = what.find('\'');
    const auto close = what.rfind('\'');
    if (open == std::string_view::npos || close <= open) return std::string(what);
    return std::string(what.substr(0, open + 1)) + error_excerpt(what.substr(open + 1, close - open - 1)) +
           std::string(what.substr(close));
}

std::expected<json, std::string> parse_json(std::string_view text) { return parse_tree(text, false); }

std::expected<json, std::string> parse_strict_json(std::string_view text) { return parse_tree(text, true); }

}  // namespace norvik
