#include "settings/config_reader.h"

#include <iterator>

#include <fmt/format.h>

#include "settings/config_sax.h"

namespace norvik {
namespace {

// Walks the input for nlohmann-json and remembers how far it has read, so a
// fault found in a SAX event can be placed at a line and column.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        ++at_;
        if (at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

ConfigReadError error_at(std::string_view text, std::size_t offset, std::string_view description) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // The column of the last byte read; 1 before anything was read.
    const std::size_t column = offset > line_start ? offset - line_start : 1;
    return {fmt::format("{} at line {} column {}", description, line, column), line, column};
}

struct Fault {
    std::size_t offset;  // bytes read when it was found
    std::string description;
};

std::expected<Config, Fault> parse(std::string_view text) {
    const char* begin = text.data();
    const char* furthest = begin;
    detail::ConfigSax sax([&] { return static_cast<std::size_t>(furthest - begin); });
    const bool ok = nlohmann::json::sax_parse(TrackingIterator(begin, &furthest),
                                              TrackingIterator(begin + text.size(), &furthest), &sax,
                                              nlohmann::json::input_format_t::json, /*strict=*/true,
                                              /*ignore_comments=*/false);
    if (ok) return sax.take();
    const auto& failure = sax.failure();
    if (!failure) return std::unexpected(Fault{text.size(), "unreadable JSON"});
    std::size_t offset = failure->offset;
    // A number's end is seen only by reading the byte after it; place the
    // fault on the number itself.
    if (failure->after_number && offset > 0 &&
        std::string_view("0123456789+-.eE").find(text[offset - 1]) == std::string_view::npos) {
        --offset;
    }
    return std::unexpected(Fault{offset, failure->description});
}

std::expected<Config, ConfigReadError> read(std::string_view text) {
    // nlohmann-json would skip a byte-order mark silently; config.json never
    // has one, and a file that does was not written by us.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(error_at(text, 0, "expected value, found a byte-order mark"));
    }
    // nlohmann-json takes a NUL for the end of the input, so whatever follows
    // it would go unread. The text before the first NUL is parsed alone: a
    // fault found before the parser reached its end comes first; otherwise
    // the NUL itself is the fault.
    const std::size_t nul = text.find('\0');
    auto parsed = parse(text.substr(0, nul));
    if (nul == std::string_view::npos || (!parsed && parsed.error().offset < nul)) {
        if (parsed) return std::move(*parsed);
        return std::unexpected(error_at(text, parsed.error().offset, parsed.error().description));
    }
    return std::unexpected(error_at(text, nul + 1, "invalid character: NUL byte"));
}

}  // namespace

std::expected<Config, ConfigReadError> deserialize_config(std::string_view text) { return read(text); }

// The JSON lexer checks every string byte by byte against UTF-8 and refuses
// any byte >= 0x80 outside strings, so invalid UTF-8 anywhere is a fault that
// it places at a line and column.
std::expected<Config, ConfigReadError> deserialize_config_for_save(std::string_view bytes) { return read(bytes); }

}  // namespace norvik
