/*
 * Rewrites citation markers in an answer that arrives in pieces, using state kept in CiteFilter
 * between calls. cite_filter scans the kept rest plus the new piece and passes visible text
 * through tidy_after_citation, which holds back trailing white space until it knows what follows.
 * finish_citations must come after the last piece to settle what is still pending.
 */
#include "chat/cite/cite_filter.h"

#include <algorithm>
#include <charconv>

#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

// Bounds how long an unfinished marker is held back: with an eleventh digit the bracket is
// released as plain text, even if no "]" has come yet.
constexpr std::size_t kMaxMarkerDigits = 10;

// The length of the text without its trailing white space.
}  // namespace

void tidy_after_citation(CiteFilter& f, std::string& out, std::string_view fragment) {
    if (fragment.empty()) return;
    const std::size_t body_end = trim_unicode_end(fragment).size();
    if (body_end == 0) {
        f.held_space.append(fragment);
        return;
    }
    std::size_t first_end = 0;
    const char32_t first = next_char(fragment, first_end);
    // With 99 unlisted, "See [#99]." holds the space after "See", drops the marker and then meets
    // ".", giving "See."; "See [#99] now" loses one of its two spaces and gives "See now".
    const bool drop_space = f.dropped_marker && (is_unicode_white_space(first) || std::u32string_view(U".,;:!?)").find(first) != std::u32string_view::npos);
    if (!drop_space) out += f.held_space;
    f.held_space.clear();
    f.dropped_marker = false;
    out.append(fragment.substr(0, body_end));
    f.held_space.assign(fragment.substr(body_end));
}

std::string cite_filter(CiteFilter& f, std::string_view piece) {
    const std::string text = f.pending + std::string(piece);
    f.pending.clear();
    std::string out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t open = text.find('[', pos);
        if (open == std::string::npos) {
            tidy_after_citation(f, out, std::string_view(text).substr(pos));
            break;
        }
        tidy_after_citation(f, out, std::string_view(text).substr(pos, open - pos));
        if (open + 1 == text.size()) {
            f.pending = text.substr(open);
            break;
        }
        if (text[open + 1] != '#') {
            // The bracket is ordinary text, and the scan resumes right behind it, so in "[[#12]"
            // the second bracket is still tried as a marker.
            tidy_after_citation(f, out, "[");
            pos = open + 1;
            continue;
        }
        std::size_t digits = 0;
        while (open + 2 + digits < text.size() && text[open + 2 + digits] >= '0' && text[open + 2 + digits] <= '9') ++digits;
        const std::size_t after = open + 2 + digits;
        if (digits > kMaxMarkerDigits) {
            tidy_after_citation(f, out, "[");
            pos = open + 1;
            continue;
        }
        // The piece ended inside a possible marker. "[#1" is kept, and a following "2]" makes it
        // "[#12]" on the next call. This test must precede the one below, which reads text[after].
        if (after == text.size()) {
            f.pending = text.substr(open);
            break;
        }
        if (digits == 0 || text[after] != ']') {
            tidy_after_citation(f, out, "[");
            pos = open + 1;
            continue;
        }
        std::int64_t id = 0;  // at most ten digits: always in range
        std::from_chars(text.data() + open + 2, text.data() + after, id);
        if (const auto label = f.labels.find(id); label != f.labels.end()) {
            if (std::find(f.cited.begin(), f.cited.end(), id) == f.cited.end()) f.cited.push_back(id);
            tidy_after_citation(f, out, "\u00AB" + label->second + "\u00BB");
        } else {
            f.dropped_marker = true;
        }
        pos = after + 1;
    }
    return out;
}

std::string finish_citations(CiteFilter& f) {
    const std::string rest = std::move(f.pending);
    f.pending.clear();
    std::string out;
    // The pending rest is empty, a lone "[" or something starting with "[#". A lone bracket is
    // shown as text; a half marker is dropped.
    if (!(rest.size() >= 2 && rest.starts_with("[#"))) tidy_after_citation(f, out, rest);
    f.held_space.clear();
    return out;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
    const std::string_view t = trim_unicode(text);
    if (utf8_length(t) <= n) return std::string(t);
    // The ellipsis comes on top of the limit, so the result can have n + 1 characters; "ab cd"
    // with n = 3 becomes "ab…", as the space left at the cut is trimmed.
    const std::string_view head = utf8_prefix(t, n);
    return std::string(trim_unicode_end(head)) + "\u2026";
}

}  // namespace norvik::chat
