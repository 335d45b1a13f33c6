/*
 * Turns the text of a destination template into a root and a list of folder segments, and later
 * fills the placeholders of a segment with values. The check trims the text, reads the root from
 * its first characters, splits the rest at either kind of slash and then tests each segment. That
 * test runs the real expansion without values, so checking and expanding accept the same
 * placeholders. The first problem found ends the work as a TemplateError, whose text is what the
 * message names. Segments are views into the caller's text, which must outlive the result.
 */
#include "organizer/destinations/templates.h"

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "organizer/naming/safe_names.h"

namespace norvik::organizer {
namespace {

constexpr std::size_t kMaxTemplateChars = 260;
constexpr std::size_t kPlaceholderShownChars = 30;
constexpr std::size_t kFolderShownChars = 40;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

TemplateError error(TemplateError::Kind kind, std::string text = {}) { return {kind, std::move(text)}; }

TemplateError unknown_placeholder(std::string_view text) {
    return error(TemplateError::Kind::UnknownPlaceholder, std::string(take_chars(text, kPlaceholderShownChars)));
}

// The value of a placeholder text (braces included), or none when unknown.
std::optional<std::string> placeholder_value(std::string_view name, const PlaceholderValues* v) {
    // Without values a known name gives an empty string, while nullopt is kept for unknown names;
    // the caller relies on that difference. The match is exact, so "{Anno}" is unknown.
    if (name == "{cartella}" || name == "{folder}") return v ? v->folder_name : std::string();
    if (name == "{anno}" || name == "{year}") return v ? v->year : std::string();
    if (name == "{mese}" || name == "{month}") return v ? v->month : std::string();
    if (name == "{categoria}" || name == "{category}") {
        return v ? std::string(category_folder(v->category).pick_folder()) : std::string();
    }
    return std::nullopt;
}

std::optional<TemplateError> check_segment(std::string_view segment) {
    if (segment == "..") return error(TemplateError::Kind::DotDot);
    // Only the syntax matters here: the expanded text is thrown away and an unknown or unbalanced
    // placeholder is passed on as the error.
    if (auto expanded = expand_placeholders(segment, nullptr); !expanded) return expanded.error();
    // A segment with braces is made safe after expansion.
    if (segment.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    bool forbidden = false;
    for_each_char(segment, [&](char32_t c) {
        // Each call overwrites the flag, so the walk has to end at the first forbidden character
        // or a later good one would clear it.
        forbidden = is_forbidden_char(c);
        return !forbidden;
    });
    // Reserved names are compared without what follows the first dot and without trailing blanks:
    // "con .txt" is tested as "con". With no dot, the whole segment is the stem.
    const std::string_view stem = trim_unicode_end(segment.substr(0, segment.find('.')));
    if (forbidden || is_reserved_name(stem)) {
        return error(TemplateError::Kind::BadFolderName, std::string(take_chars(segment, kFolderShownChars)));
    }
    return std::nullopt;
}

}  // namespace

std::string TemplateError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Empty: return std::string(pick("Il percorso è vuoto.", "The path is empty."));
        case K::TooLong: return std::string(pick("Il percorso è troppo lungo.", "The path is too long."));
        case K::DotDot:
            return std::string(pick("Il percorso non può contenere \"..\".", "The path can't contain \"..\"."));
        case K::UnknownPlaceholder:
            return fill(pick("Segnaposto sconosciuto: {}. Valgono {cartella}, {anno}, {mese}, {categoria}.",
                             "Unknown placeholder: {}. You can use {folder}, {year}, {month}, {category}."),
                        {text});
        case K::NoSuchPath:
            return fill(pick("Su questo computer non esistono percorsi che cominciano con {}.",
                             "Paths starting with {} don't exist on this computer."),
                        {text});
        case K::NoSuchDrive: return fill(pick("L'unità {} non c'è su questo PC.", "Drive {} isn't on this PC."), {text});
        case K::OtherComputer:
            return std::string(pick("Questa destinazione è stata impostata su un altro computer.",
                                    "This destination was set on another computer."));
        case K::BadFolderName:
            return fill(pick("La cartella \"{}\" non si può creare: togli i caratteri < > : \" | ? * o cambia il nome.",
                             "The folder \"{}\" can't be created: remove the characters < > : \" | ? * or change the "
                             "name."),
                        {text});
    }
    return {};
}

// Copies plain text up to the next brace, then replaces the placeholder that starts there: with
// year "2024", "Fatture {anno}" becomes "Fatture 2024". Inserted values are not scanned again, so
// braces inside a value stay as text.
std::expected<std::string, TemplateError> expand_placeholders(std::string_view segment,
                                                              const PlaceholderValues* values) {
    std::string out;
    std::size_t i = 0;
    while (i < segment.size()) {
        const auto brace = segment.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            out.append(segment.substr(i));
            break;
        }
        out.append(segment.substr(i, brace - i));
        // A closing brace with no opening one before it is an error, reported from that brace to
        // the end of the segment.
        if (segment[brace] == '}') return std::unexpected(unknown_placeholder(segment.substr(brace)));
        const auto close = segment.find('}', brace + 1);
        if (close == std::string_view::npos) return std::unexpected(unknown_placeholder(segment.substr(brace)));
        // The name runs to the first closing brace and keeps both braces. A nested opening brace
        // becomes part of it, so "{a{anno}" is looked up whole and refused.
        const std::string_view name = segment.substr(brace, close - brace + 1);
        const auto value = placeholder_value(name, values);
        if (!value) return std::unexpected(unknown_placeholder(name));
        out += *value;
        i = close + 1;
    }
    return out;
}

std::expected<DestinationTemplate, TemplateError> check_destination_template(std::string_view text) {
    const std::string_view t = trim_unicode(text);
    if (t.empty()) return std::unexpected(error(TemplateError::Kind::Empty));
    // The limit counts characters, not bytes, so accented letters do not use it up faster.
    if (utf8_length(t) > kMaxTemplateChars) return std::unexpected(error(TemplateError::Kind::TooLong));

    DestinationTemplate out;
    std::string_view rest = t;
    // Two separators must be tested before one, or a network path such as "//server/share" would
    // be taken for a rooted path.
    if (t.size() >= 2 && is_separator(t[0]) && is_separator(t[1])) {
        out.root.kind = TemplateRootKind::Unc;
        rest = t.substr(2);
    } else if (is_separator(t[0])) {
        out.root.kind = TemplateRootKind::Rooted;
        rest = t.substr(1);
    } else if (t.size() >= 2 && t[1] == ':' && is_ascii_letter(t[0])) {
        // "C:docs" is refused, naming "C:", because a drive must be followed by a separator. A
        // bare "C:" passes here but ends as Empty below, having no folder.
        if (t.size() > 2 && !is_separator(t[2])) {
            return std::unexpected(error(TemplateError::Kind::NoSuchPath, std::string(t.substr(0, 2))));
        }
        out.root.kind = TemplateRootKind::Drive;
        out.root.drive = static_cast<char>(t[0] >= 'a' ? t[0] - 'a' + 'A' : t[0]);
        rest = t.substr(2);
    }

    std::size_t i = 0;
    // With `<=` the loop also runs when `rest` is empty or ends in a separator; that last piece is
    // empty and dropped. Since `i` moves past `end`, the loop still stops. "a//./b/" gives "a" and
    // "b".
    while (i <= rest.size()) {
        std::size_t end = i;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view piece = trim_unicode(rest.substr(i, end - i));
        if (!piece.empty() && piece != ".") out.segments.push_back(piece);
        i = end + 1;
    }
    for (const auto segment : out.segments) {
        if (auto bad = check_segment(segment)) return std::unexpected(*bad);
    }
    const bool unc = out.root.kind == TemplateRootKind::Unc;
    // The first two segments of a network path are its server and share. "//server" alone is
    // reported as NoSuchDrive, "//server/share" as Empty since no folder follows, and
    // "//server/share/docs" passes. Other roots need just one segment.
    if (unc && out.segments.size() < 2) return std::unexpected(error(TemplateError::Kind::NoSuchDrive, std::string(t)));
    if (out.segments.size() < (unc ? 3u : 1u)) return std::unexpected(error(TemplateError::Kind::Empty));
    return out;
}

bool is_absolute_template(std::string_view text) {
    const auto checked = check_destination_template(text);
    // A template that fails the check counts as not absolute, even when it starts with a root.
    return checked && checked->root.kind != TemplateRootKind::Relative;
}

}  // namespace norvik::organizer
