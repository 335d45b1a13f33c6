/*
 * Reads XML from a source in chunks and hands it out one event at a time: text, CDATA, references
 * and tags, with the nesting of tags checked on the way. Input gathers in buffer_, and pos_ marks
 * the first byte not yet consumed; next() looks at that byte and passes control to the reader for
 * text, references or markup. These call fill() whenever the buffer ends too early. The text of an
 * event is a view into buffer_, scratch_ or last_name_, so a caller must use or copy it before
 * calling next() again.
 */
#include "extract/xml_pull_reader.h"

#include "extract/line_breaks.h"

namespace norvik::extract {
namespace {

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::size_t npos = std::string::npos;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t sequence_length(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Finds where a piece of text from begin may stop, at end or a little before it. If the buffer
// ends in E2 82, the first two of three bytes, the piece stops before E2 and the rest waits for
// the next piece.
std::size_t XmlPullReader::piece_end(std::size_t begin, std::size_t end) const {
    // Back off over a multi-byte character that the buffer holds only in part.
    std::size_t lead = end;
    // A character has at most three continuation bytes, so a longer run is malformed and is not
    // searched further.
    for (int back = 0; back < 3 && lead > begin && is_continuation(buffer_[lead - 1]); ++back) --lead;
    if (lead > begin && !is_continuation(buffer_[lead - 1])) {
        const std::size_t start = lead - 1;
        if (sequence_length(buffer_[start]) > end - start) end = start;
    }
    // The LF of this CR may still be unread. Split over two pieces, the pair would be normalized
    // twice and give two line breaks.
    if (end > begin && buffer_[end - 1] == '\r') --end;
    // At least one byte goes out even if nothing is left after backing off, or the reader would
    // stand still.
    return end > begin ? end : begin + 1;
}

namespace {

}  // namespace

XmlPullReader::XmlPullReader(Source source) : source_(std::move(source)) {}

// Appends up to one chunk; true means that bytes were added, false that the source is at its end,
// after which it is not called again. The buffer may move while growing, so callers keep offsets
// across this call, not views.
std::expected<bool, std::string> XmlPullReader::fill() {
    if (at_end_) return false;
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadChunk);
    auto got = source_(buffer_.data() + old_size, kReadChunk);
    if (!got) {
        // Takes back the room made for the chunk, so the buffer holds only bytes that were really
        // read.
        buffer_.resize(old_size);
        return std::unexpected(std::move(got.error()));
    }
    buffer_.resize(old_size + *got);
    if (*got == 0) at_end_ = true;
    return *got != 0;
}

// Gives the offset of the needle, or npos once the source has ended without it.
std::expected<std::size_t, std::string> XmlPullReader::find(std::string_view needle, std::size_t from) {
    for (;;) {
        const std::size_t at = buffer_.find(needle, from);
        if (at != npos) return at;
        // Goes on where a match could still begin, so old input is not searched again. With "-->"
        // and 100 bytes the search resumes at 98, as the last two may be the dashes.
        if (buffer_.size() >= needle.size()) from = std::max(from, buffer_.size() - needle.size() + 1);
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return npos;
    }
}

// Finds the '>' that closes a tag, passing over those in quoted attribute values: in <a b="x>y">
// it is the last one. The quote and the position outlast a fill, so a value may run over several
// chunks.
std::expected<std::size_t, std::string> XmlPullReader::find_tag_end(std::size_t from) {
    char quote = 0;
    std::size_t i = from;
    for (;;) {
        while (i < buffer_.size()) {
            const std::size_t at = quote != 0 ? buffer_.find(quote, i) : buffer_.find_first_of("\"'>", i);
            if (at == npos) {
                i = buffer_.size();
                break;
            }
            i = at + 1;
            const char c = buffer_[at];
            if (quote != 0) quote = 0;
            else if (c == '>') return at;
            else quote = c;
        }
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return npos;
    }
}

// Finds the '>' that closes a declaration. In <!DOCTYPE a [<!ENTITY b "c">]> the first '>' stands
// at depth 1 and is passed over; the ']' brings the depth back to 0 and the next '>' ends it.
// Brackets inside quotes do not count.
std::expected<std::size_t, std::string> XmlPullReader::find_doctype_end(std::size_t from) {
    int depth = 0;
    char quote = 0;
    std::size_t i = from;
    for (;;) {
        for (; i < buffer_.size(); ++i) {
            const char c = buffer_[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                return i;
            }
        }
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return npos;
    }
}

std::expected<XmlEvent, std::string> XmlPullReader::next() {
    // Drop consumed input now and then; views handed out earlier are dead by now.
    if (pos_ >= kReadChunk && pos_ * 2 >= buffer_.size()) {
        // At least half of the buffer is consumed by now, so the bytes moved down are never more
        // than those removed. It has to happen here, before any reading, because offsets held by
        // the readers would no longer fit.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    if (!started_) {
        started_ = true;
        // The source may give fewer bytes than asked for, so the three bytes of the mark can
        // arrive one by one.
        while (buffer_.size() < 3 && !at_end_) {
            if (auto more = fill(); !more) return std::unexpected(more.error());
        }
        if (std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) pos_ = 3;
    }
    for (;;) {
        if (pos_ >= buffer_.size()) {
            auto more = fill();
            if (!more) return std::unexpected(more.error());
            // Further calls come to this point again and give Eof each time.
            if (!*more && pos_ >= buffer_.size()) return XmlEvent{XmlEventKind::Eof, {}};
        }
        if (buffer_[pos_] == '&') return read_reference();
        if (buffer_[pos_] != '<') return read_text();
        // Comments, processing instructions and declarations give no event.
        auto markup = read_markup();
        if (!markup) return std::unexpected(markup.error());
        // An empty optional means markup that was skipped, and the loop goes on with what follows
        // it.
        if (*markup) return **markup;
    }
}

std::expected<std::optional<XmlEvent>, std::string> XmlPullReader::read_markup() {
    // Enough input to tell a comment, CDATA or declaration from a tag.
    while (buffer_.size() - pos_ < 9 && !at_end_) {
        if (auto more = fill(); !more) return std::unexpected(more.error());
    }
    // This view is good only until the next fill. Each branch below that may read more also
    // returns, so no later test sees it stale.
    const std::string_view head = std::string_view(buffer_).substr(pos_);
    const auto cut_off = [] { return std::unexpected(std::string("markup interrotto dalla fine dei dati")); };

    if (head.starts_with("<!--")) {
        // Starts after the opening, whose own dashes must not count as part of the end.
        auto end = find("-->", pos_ + 4);
        if (!end) return std::unexpected(end.error());
        if (*end == npos) return cut_off();
        consume_to(*end + 3);
        return std::nullopt;
    }
    if (head.starts_with("<![CDATA[")) {
        auto end = find("]]>", pos_ + 9);
        if (!end) return std::unexpected(end.error());
        if (*end == npos) return cut_off();
        const std::size_t start = pos_ + 9;
        consume_to(*end + 3);
        // Taken only after find(), which may have moved the buffer. Consumed bytes stay in place
        // until a later next() erases them.
        const std::string_view raw = std::string_view(buffer_).substr(start, *end - start);
        if (raw.find('\r') == std::string_view::npos) return XmlEvent{XmlEventKind::CData, raw};
        // Only text with a CR needs a changed copy, which then has to live in scratch_ for as long
        // as the event is used.
        scratch_ = normalize_line_breaks(raw);
        return XmlEvent{XmlEventKind::CData, scratch_};
    }
    if (head.starts_with("<?")) {
        auto end = find("?>", pos_ + 2);
        if (!end) return std::unexpected(end.error());
        if (*end == npos) return cut_off();
        consume_to(*end + 2);
        return std::nullopt;
    }
    // Must stay below the comment and CDATA tests, since both of those also begin with "<!".
    if (head.starts_with("<!")) {
        auto end = find_doctype_end(pos_ + 2);
        if (!end) return std::unexpected(end.error());
        if (*end == npos) return cut_off();
        consume_to(*end + 1);
        return std::nullopt;
    }
    if (head.starts_with("</")) {
        // A closing tag has no attribute values that could hide a '>', so a plain search is
        // enough.
        auto end = find(">", pos_ + 2);
        if (!end) return std::unexpected(end.error());
        if (*end == npos) return cut_off();
        std::string_view name = std::string_view(buffer_).substr(pos_ + 2, *end - pos_ - 2);
        while (!name.empty() && is_xml_blank(name.back())) name.remove_suffix(1);
        consume_to(*end + 1);
        if (open_.empty()) return std::unexpected(std::string("tag di chiusura senza apertura: ") + std::string(name));
        // Only the innermost open element may close: <a><b></a> fails here with b still open.
        if (open_.back() != name) {
            return std::unexpected("tag di chiusura " + std::string(name) + " al posto di " + open_.back());
        }
        // The event points at the name, so the name moves to a member before its entry is popped.
        last_name_ = std::move(open_.back());
        open_.pop_back();
        return XmlEvent{XmlEventKind::End, last_name_};
    }

    auto end = find_tag_end(pos_ + 1);
    if (!end) return std::unexpected(end.error());
    if (*end == npos) return cut_off();
    std::string_view inside = std::string_view(buffer_).substr(pos_ + 1, *end - pos_ - 1);
    consume_to(*end + 1);
    const bool empty = !inside.empty() && inside.back() == '/';
    if (empty) inside.remove_suffix(1);
    // The name runs to the first blank; attributes after it are passed over and do not reach the
    // caller.
    std::size_t name_end = 0;
    while (name_end < inside.size() && !is_xml_blank(inside[name_end])) ++name_end;
    const std::string_view name = inside.substr(0, name_end);
    if (name.empty()) return std::unexpected(std::string("tag senza nome"));
    // Not put on open_, as no closing tag will come for it.
    if (empty) return XmlEvent{XmlEventKind::Empty, name};
    // Bounds open_, and so its memory, however deeply the input nests.
    if (open_.size() >= kMaxDepth) return std::unexpected(std::string("elementi annidati troppo in profondità"));
    // Keeps a copy of its own, because the bytes in the buffer may be gone when the closing tag
    // comes.
    open_.emplace_back(name);
    return XmlEvent{XmlEventKind::Start, name};
}

// Gives the text up to the next '<' or '&'. One run can reach the caller as several Text events,
// so a caller that wants it whole has to join them.
std::expected<XmlEvent, std::string> XmlPullReader::read_text() {
    std::size_t i = pos_;
    for (;;) {
        const std::size_t at = buffer_.find_first_of("<&", i);
        if (at != npos) {
            i = at;
            break;
        }
        i = buffer_.size();
        if (i - pos_ >= kReadChunk) {
            // A long run of text goes out in pieces, so the buffer stays small. A piece
            // never ends inside a character or between the CR and LF of a line end.
            i = piece_end(pos_, i);
            break;
        }
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        // At the end of the data, the text gathered so far is the last piece.
        if (!*more) break;
    }
    const std::string_view raw = std::string_view(buffer_).substr(pos_, i - pos_);
    consume_to(i);
    if (raw.find('\r') == std::string_view::npos) return XmlEvent{XmlEventKind::Text, raw};
    scratch_ = normalize_line_breaks(raw);
    return XmlEvent{XmlEventKind::Text, scratch_};
}

// Gives the name between '&' and ';' without resolving it: "&amp;" gives "amp" and "&#8364;" gives
// "#8364".
std::expected<XmlEvent, std::string> XmlPullReader::read_reference() {
    std::size_t i = pos_ + 1;
    for (;;) {
        for (; i < buffer_.size(); ++i) {
            const char c = buffer_[i];
            if (c == ';') {
                if (i == pos_ + 1) return std::unexpected(std::string("riferimento vuoto"));
                const std::string_view name = std::string_view(buffer_).substr(pos_ + 1, i - pos_ - 1);
                consume_to(i + 1);
                return XmlEvent{XmlEventKind::Reference, name};
            }
            // None of these can stand in a reference, so a bare '&' as in "a & b" is an error at
            // once instead of a search through the rest of the input.
            if (c == '<' || c == '&' || is_xml_blank(c)) return std::unexpected(std::string("& senza riferimento"));
        }
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(std::string("& senza riferimento"));
    }
}

}  // namespace norvik::extract
