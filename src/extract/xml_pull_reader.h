#pragma once
// A strict, streaming XML tokenizer for reading Word documents: it delivers
// start, end and empty-element tags by their raw qualified names, text and CDATA
// with XML line-end handling, and each `&name;` reference as an event of its own.
// It reads its input in 8 KiB pieces and never builds a tree, so a long document
// costs only the part that is read.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::extract {

enum class XmlEventKind { Start, End, Empty, Text, CData, Reference, Eof };

struct XmlEvent {
    XmlEventKind kind;
    // Start/End/Empty: the qualified name; Text/CData: the content;
    // Reference: the name between "&" and ";".
    std::string_view value;
};

class XmlPullReader {
public:
    // Reads up to n bytes into the buffer; 0 at the end of the data; an error text on failure.
    using Source = std::function<std::expected<std::size_t, std::string>(char*, std::size_t)>;

    static constexpr std::size_t kReadChunk = 8192;
    // Elements open at the same time, at most; deeper nesting is an error. Word's
    // own tables inside tables stay far below; a file of nothing but start tags
    // would otherwise cost memory for every one of them.
    static constexpr std::size_t kMaxDepth = 256;

    explicit XmlPullReader(Source source);

    // The next event. The view stays valid until the next call. Elements still
    // open at the end of the data are no error; markup cut off by it is.
    std::expected<XmlEvent, std::string> next();

private:
    std::expected<bool, std::string> fill();
    // Index of `needle` at or after `from`, reading more input as needed; npos at the end of data.
    std::expected<std::size_t, std::string> find(std::string_view needle, std::size_t from);
    std::expected<std::size_t, std::string> find_tag_end(std::size_t from);
    std::expected<std::size_t, std::string> find_doctype_end(std::size_t from);
    std::expected<std::optional<XmlEvent>, std::string> read_markup();
    std::expected<XmlEvent, std::string> read_text();
    std::expected<XmlEvent, std::string> read_reference();
    void consume_to(std::size_t end) { pos_ = end; }
    std::size_t piece_end(std::size_t begin, std::size_t end) const;

    Source source_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool at_end_ = false;
    bool started_ = false;
    std::string scratch_;
    std::string last_name_;
    std::vector<std::string> open_;
};

}  // namespace norvik::extract
