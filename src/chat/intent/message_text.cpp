/*
 * Prepares message text for the keyword rules and reads JSON out of a model's reply.
 * normalize_for_intent makes the comparable form, strip_lead_in removes the opening courtesies,
 * and strip_phrase_prefix is the boundary test under first_phrase_prefix, strip_lead_in and
 * has_word. Functions that return a slice of their text point into the caller's buffer, which has
 * to outlive the result. Scans that decode characters run forward with next_char, so cuts fall
 * between UTF-8 characters.
 */
#include "chat/intent/message_text.h"

#include <nlohmann/json.hpp>

#include "core/ascii_text.h"
#include "core/strict_json.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

// The first match is removed, so a longer phrase must stand before a shorter one that begins it.
// With "i want" ahead of "i want to know", the words "to know" would be left at the start, because
// "to" is not a lead-in.
constexpr std::string_view kLeadIns[] = {
    "ehi", "ehy", "hey", "ciao", "senti", "scusa", "scusami", "allora", "ok", "okay", "zirla", "zirlina", "norvik",
    "per favore", "perfavore", "per piacere", "per cortesia", "puoi", "potresti", "riesci a", "sapresti",
    "mi sai dire", "sai", "dimmi", "mi dici", "vorrei sapere", "voglio sapere", "vorrei", "voglio", "sapere", "hi",
    "hello", "wisp", "please", "can you", "could you", "would you", "will you", "can i", "tell me",
    "i want to know", "i'd like to know", "i would like to", "i'd like to", "i want to", "i would like", "i'd like",
    "i want", "just", "excuse me", "sorry"};

bool is_lead_mark(char32_t cp) {
    return cp == U'!' || cp == U',' || cp == U'-' || cp == U'.' || cp == U':' || cp == U';' ||
           is_unicode_white_space(cp);
}

// UTF-8 bytes of the form 10xxxxxx carry on a character begun earlier, so no cut may fall in front
// of one.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A sign or a decimal mark that starts a number or a bracket belongs to the
// expression after it (-5+3, .5 + 1, ,5 * 2, -(2+3)), not to the lead-in. The
// signs may come in a row and with spaces between them and the number:
// "- 2 * 3" is minus six and "--3+1" is four.
bool starts_expression(std::string_view text) {
    std::size_t i = 0;
    const bool signed_start = !text.empty() && (text[0] == '-' || text[0] == '+');
    // Runs only when the very first character is a sign. " -5" is thus no expression yet;
    // skip_lead_marks drops the blank and asks again at "-5".
    while (signed_start && i < text.size()) {
        std::size_t next = i;
        const char32_t cp = next_char(text, next);
        if (cp != U'-' && cp != U'+' && !is_unicode_white_space(cp)) break;
        i = next;
    }
    // The digit must follow the mark directly: ".5" and "-.5" start a number, "..." and ". 5" do
    // not.
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        return i + 1 < text.size() && is_digit(text[i + 1]);
    }
    // A dash before a word, as in "- ciao", is no sign and can be dropped. A bare digit gives
    // false too, but it is no lead mark, so it stays in the text.
    return signed_start && i < text.size() && (is_digit(text[i]) || text[i] == '(');
}

// Leading white space and marks, up to what starts an expression.
std::string_view skip_lead_marks(std::string_view text) {
    // The expression test is repeated before each character: ", -5" loses the comma and the blank,
    // then stops at "-5".
    while (!text.empty() && !starts_expression(text)) {
        std::size_t next = 0;
        if (!is_lead_mark(next_char(text, next))) break;
        text.remove_prefix(next);
    }
    return text;
}

// Skips leading characters for which `skip` holds.
}  // namespace

const std::array<LanguageName, 16> kLanguageNames{{
    {"inglese", "english"}, {"francese", "french"}, {"tedesco", "german"}, {"spagnolo", "spanish"},
    {"portoghese", "portuguese"}, {"italiano", "italian"}, {"olandese", "dutch"}, {"russo", "russian"},
    {"cinese", "chinese"}, {"giapponese", "japanese"}, {"arabo", "arabic"}, {"rumeno", "romanian"},
    {"polacco", "polish"}, {"greco", "greek"}, {"ucraino", "ukrainian"}, {"albanese", "albanian"},
}};

// Apostrophes are unified so that phrases such as "i'd like" match however they were typed.
// Folding can change the byte length, so an offset in the result does not fit the original text.
std::string normalize_for_intent(std::string_view text) {
    const std::string plain = replace_chars(text, {U'\u2018', U'\u2019', U'`', U'\u00B4'}, "'");
    return collapse_white_space(to_lower_unicode(fold_diacritics(plain)));
}

// Despite its name it removes nothing. A match covers exactly phrase.size() bytes of text, which
// is what callers cut off.
bool strip_phrase_prefix(std::string_view text, std::string_view phrase) {
    const std::size_t n = phrase.size();
    if (text.size() < n) return false;
    if (n < text.size() && is_continuation(text[n])) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (ascii_lower(text[k]) != ascii_lower(phrase[k])) return false;
    }
    // The closing mark is a boundary in itself, so "nota:" matches "nota:latte", while "trova"
    // fails on "trovami" at the last test below.
    if (n > 0 && (phrase.back() == '\'' || phrase.back() == ':')) return true;
    if (text.size() == n) return true;
    std::size_t at = n;
    return !is_unicode_alnum(next_char(text, at));
}

// The order of the list decides, not the length of the match. The view returned is the list's
// entry, not a slice of text.
std::optional<std::string_view> first_phrase_prefix(std::string_view text, std::span<const std::string_view> phrases) {
    for (const auto phrase : phrases) {
        if (strip_phrase_prefix(text, phrase)) return phrase;
    }
    return std::nullopt;
}

// Marks and phrases are stripped in turns until neither is found: "Ciao, puoi dirmi" becomes
// "dirmi". A message made of greetings alone, such as "ciao!", comes out empty.
std::string_view strip_lead_in(std::string_view text) {
    std::string_view rest = text;
    for (;;) {
        rest = skip_lead_marks(rest);
        if (rest.empty()) return rest;
        bool removed = false;
        for (const auto phrase : kLeadIns) {
            if (strip_phrase_prefix(rest, phrase)) {
                rest.remove_prefix(phrase.size());
                removed = true;
                break;
            }
        }
        if (!removed) return rest;
    }
}

std::string clean_message(std::string_view text) {
    const std::string normal = normalize_for_intent(text);
    // strip_lead_in returns a view into normal, which ends with this function, hence the copy.
    return std::string(strip_lead_in(normal));
}

std::vector<std::string_view> split_words(std::string_view text) { return alnum_runs(text); }

// Returns 0 for empty text and for text that opens with a stop character, which
// strip_leading_words takes as "no word here".
std::size_t text_word_length(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end;
        const char32_t cp = next_char(text, next);
        if (is_unicode_white_space(cp) || cp == U'!' || cp == U',' || cp == U'.' || cp == U':' || cp == U'?') break;
        end = next;
    }
    return end;
}

// Each word is normalised on its own and then cut in its original spelling, so the rest keeps the
// user's text. "Perché, NO grazie" with the phrase "perche no" leaves " grazie", with its leading
// blank.
std::optional<std::string_view> strip_leading_words(std::string_view text, std::string_view phrase) {
    std::string_view r = text;
    std::size_t pos = 0;
    while (pos <= phrase.size()) {
        const std::size_t space = phrase.find(' ', pos);
        const std::string_view w = phrase.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
        // After the last word pos goes beyond phrase.size(), which ends the loop.
        pos = space == std::string_view::npos ? phrase.size() + 1 : space + 1;

        // Only commas and white space may separate the words. In "ok. no" the full stop stays, the
        // word length is 0 and the phrase "ok no" is not found.
        r = skip_leading_chars(r, [](char32_t cp) { return cp == U',' || is_unicode_white_space(cp); });
        const std::size_t end = text_word_length(r);
        if (end == 0) return std::nullopt;
        if (normalize_for_intent(r.substr(0, end)) != w) return std::nullopt;
        r.remove_prefix(end);
    }
    return r;
}

std::string_view trim_chars(std::string_view text, char32_t a, char32_t b, char32_t c, char32_t d, char32_t e) {
    const auto listed = [&](char32_t cp) { return cp == a || cp == b || cp == c || cp == d || cp == e; };
    std::string_view rest = skip_leading_chars(text, listed);
    // From the end: find the last character that is not listed.
    std::size_t keep = 0;
    // keep is the byte offset just after the last character that is not listed, so inner ones
    // survive: "a»b»" gives "a»b". If all are listed it stays 0 and the result is empty.
    std::size_t i = 0;
    while (i < rest.size()) {
        const char32_t cp = next_char(rest, i);
        if (!listed(cp)) keep = i;
    }
    return rest.substr(0, keep);
}

// Marks between other characters stay, so "10:30." gives "10:30". A question mark is not among the
// marks and is kept at either end.
std::string_view trim_punctuation(std::string_view text) {
    const auto mark = [](char32_t cp) {
        return is_unicode_white_space(cp) || cp == U'!' || cp == U',' || cp == U'-' || cp == U'.' || cp == U':' ||
               cp == U';';
    };
    std::string_view rest = skip_leading_chars(text, mark);
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (!mark(next_char(rest, i))) keep = i;
    }
    return rest.substr(0, keep);
}

// A phrase at the very end of the text gives an empty view, which is a find and not the same as
// none. Case is ignored for ASCII letters only, and accents must agree, so "caffe" does not find
// "caffè".
std::optional<std::string_view> has_word(std::string_view text, std::string_view phrase) {
    if (phrase.empty()) return std::nullopt;
    bool boundary = true;  // the start of the text, or after a character that is not alphanumeric
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t cp = next_char(text, i);
        // The boundary flag guards the left side and strip_phrase_prefix the right: "nota" is not
        // found inside "annota".
        if (boundary && strip_phrase_prefix(text.substr(at), phrase)) return text.substr(at + phrase.size());
        boundary = !is_unicode_alnum(cp);
    }
    return std::nullopt;
}

std::optional<std::string_view> language_by_name(std::string_view word) {
    for (const auto& row : kLanguageNames) {
        if (word == row.it || word == row.en) return row.it;
    }
    return std::nullopt;
}

// Words around the object are tolerated: from a reply like "Ecco: {...} ok" only the braces and
// what they enclose are parsed. A blank reply gives nothing_to_do, while a reply without usable
// JSON gives invalid_reply.
std::expected<nlohmann::json, IntentError> json_object_in_reply(std::string_view reply) {
    const std::string_view trimmed = trim_unicode(reply);
    if (trimmed.empty()) return std::unexpected(IntentError::nothing_to_do());
    const std::size_t open = trimmed.find('{');
    const std::size_t close = trimmed.rfind('}');
    // The last test catches a reply whose only closing brace comes before the opening one, which
    // would make the slice length wrap around.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::unexpected(IntentError::invalid_reply("niente JSON"));
    }
    auto value = parse_json(trimmed.substr(open, close - open + 1));
    if (!value) return std::unexpected(IntentError::invalid_reply(value.error()));
    return std::move(*value);
}

}  // namespace norvik::chat
