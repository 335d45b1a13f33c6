/*
 * Turns a typed shortcut into its canonical text, and a canonical text into the words shown to the
 * user. Parsing splits at "+", sets a flag for a modifier word and keeps the one token that names
 * a key, then rebuilds the text from the flags and gives the facility the last word. The first
 * problem ends the parse with a message in the UI language.
 */
#include "desktop/shortcut/shortcut_text.h"

#include <array>
#include <vector>

#include "core/ascii_text.h"
#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "platform/texts.h"

namespace norvik::desktop {
namespace {

constexpr BiText kWriteItLike{"Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."};
constexpr BiText kOneKey = platform::texts::shortcut_one_key;
constexpr BiText kBadKey{"Scorciatoia: il tasto «{}» non va bene. Usa una lettera, un numero, F1–F12 o Spazio.",
                         "Shortcut: the key \u201c{}\u201d won't do. Use a letter, a number, F1–F12 or Space."};
constexpr BiText kNoKey{"Scorciatoia: manca il tasto, per esempio Ctrl+Alt+F.",
                        "Shortcut: the key is missing, for example Ctrl+Alt+F."};
constexpr BiText kNeedsModifier = platform::texts::shortcut_needs_modifier;
constexpr BiText kNotRecognized{"Scorciatoia: non la riconosco ({}).", "Shortcut: I don't recognize it ({})."};

// The order is the canonical order of the modifiers. The values index both kModifierNames and the
// flags in parse_shortcut, so modifier_count must stay last.
enum Modifier { ctrl, alt, shift, super, modifier_count };
constexpr std::array<std::string_view, modifier_count> kModifierNames{"Ctrl", "Alt", "Shift", "Super"};

// Expects an ASCII lower-cased word. Aliases collapse here: "option" and "opt" both end up as
// "Alt".
std::optional<Modifier> modifier_of(std::string_view lower) {
    struct Word {
        std::string_view word;
        Modifier modifier;
    };
    static constexpr std::array<Word, 12> kWords{{{"ctrl", ctrl},     {"control", ctrl}, {"alt", alt},
                                                  {"opt", alt},       {"option", alt},   {"shift", shift},
                                                  {"maiusc", shift},  {"cmd", super},    {"command", super},
                                                  {"super", super},   {"win", super},    {"meta", super}}};
    for (const auto& w : kWords) {
        if (w.word == lower) return w.modifier;
    }
    return std::nullopt;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// "F" and digits whose value is 1 to 12; leading zeros pass here.
bool is_function_key(std::string_view upper) {
    if (upper.size() < 2 || upper[0] != 'F') return false;
    unsigned value = 0;
    for (char c : upper.substr(1)) {
        if (c < '0' || c > '9') return false;
        // The cap keeps a long run of digits from overflowing, and a capped value can't fall back
        // into range: after 100 the next digit gives at least 1000, cut to 100 again.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 100u);
    }
    return value >= 1 && value <= 12;
}

// The key a token names, or none.
std::optional<std::string> key_of(std::string_view token) {
    const std::string upper = ascii_upper(token);
    if (upper == "SPAZIO" || upper == "SPACE") return std::string("Space");
    // Non-ASCII letters fail here, since "é" takes two bytes in UTF-8.
    if (upper.size() == 1 && is_ascii_alnum(upper[0])) return upper;
    if (is_function_key(upper)) return upper;
    return std::nullopt;
}

std::unexpected<std::string> refuse(const BiText& text) { return std::unexpected(std::string(text.pick())); }

}  // namespace

// Modifiers may come in any order, repeated or after the key: "shift + control + ctrl + f5" sets
// two flags and the key F5, and gives "Ctrl+Shift+F5".
std::expected<std::string, std::string> parse_shortcut(std::string_view text, const FacilityParse& facility) {
    std::array<bool, modifier_count> present{};
    std::optional<std::string> key;
    for (const std::string_view raw : split_at(text, '+')) {
        const std::string_view token = trim_unicode(raw);
        if (token.empty()) return refuse(kWriteItLike);
        if (const auto m = modifier_of(ascii_lower(token))) {
            present[*m] = true;
            continue;
        }
        // Tested before key_of, so a second token that is no modifier gets this message even when
        // it names no key.
        if (key) return refuse(kOneKey);
        key = key_of(token);
        if (!key) return std::unexpected(fill(kBadKey.pick(), {error_excerpt(token)}));
    }
    if (!key) return refuse(kNoKey);
    // Shift alone is not enough: "Shift+K" is refused.
    if (!present[ctrl] && !present[alt] && !present[super]) return refuse(kNeedsModifier);

    std::string canonical;
    for (int m = 0; m < modifier_count; ++m) {
        if (!present[m]) continue;
        canonical += kModifierNames[m];
        canonical += '+';
    }
    canonical += *key;
    // An empty facility skips this check, and the canonical text is returned as built.
    if (facility) {
        if (auto ok = facility(canonical); !ok) return std::unexpected(fill(kNotRecognized.pick(), {ok.error()}));
    }
    return canonical;
}

// Pieces are compared exactly, so the text must be canonical already; anything but these three
// names passes unchanged.
std::string shortcut_display_text(std::string_view text) {
    static constexpr BiText kShift{"Maiusc", "Shift"};
    static constexpr BiText kSpace{"Spazio", "Space"};
    std::string out;
    bool first = true;
    for (const std::string_view piece : split_at(text, '+')) {
        if (!first) out += '+';
        first = false;
        if (piece == "Shift") out += kShift.pick();
        else if (piece == "Space") out += kSpace.pick();
        else if (piece == "Super") out += platform::texts::logo_key.pick();
        else out += piece;
    }
    return out;
}

}  // namespace norvik::desktop
