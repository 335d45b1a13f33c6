/*
 * Recognises requests to compose, proofread, rewrite, summarise or translate a text, in Italian or
 * English, by matching phrase tables against the start of the message. writing_request tries its
 * rules in a fixed order and the first that fits gives the result. It decides mostly on a
 * normalised copy but cuts the user's text out of the message as typed, through
 * writing_text_after_command, which peels modifiers off until the text itself begins. The order
 * inside the tables matters too, since searches stop at the first phrase that fits. The tables are
 * constant, and the one list built at run time is filled once.
 */
#include "chat/write/writing_cues.h"

#include <algorithm>
#include <vector>

#include "chat/intent/message_text.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

// Italian and English style words both lead to these Italian phrases. They are views of string
// literals, so style_target_phrase can return them without a copy and they stay valid for good.
constexpr std::string_view kFormale = "più formale";
constexpr std::string_view kCortese = "più cortese";
constexpr std::string_view kGentile = "più gentile";
constexpr std::string_view kBreve = "più breve e conciso";
constexpr std::string_view kInformale = "più informale e amichevole";
constexpr std::string_view kProfessionale = "più professionale";
constexpr std::string_view kChiaro = "più chiaro";
constexpr std::string_view kSemplice = "più semplice";
constexpr std::string_view kDeciso = "più deciso";
constexpr std::string_view kDiplomatico = "più diplomatico";
constexpr std::string_view kLungo = "più lungo e dettagliato";
constexpr std::string_view kScorrevole = "più chiaro e scorrevole";

// One row of kStyles or kLess: word is the start of a word to look for, phrase the style it stands
// for.
struct Style {
    std::string_view word;
    std::string_view phrase;
};

// Tried in this order; a word matches a row when it begins with the row's word.
constexpr Style kStyles[] = {
    {"formale", kFormale},        {"cortese", kCortese},        {"gentile", kGentile},
    {"educato", kCortese},        {"breve", kBreve},            {"corto", kBreve},
    {"conciso", kBreve},          {"sintetico", kBreve},        {"informale", kInformale},
    {"amichevole", kInformale},   {"colloquiale", kInformale},  {"professionale", kProfessionale},
    {"chiaro", kChiaro},          {"semplice", kSemplice},      {"deciso", kDeciso},
    {"diplomatico", kDiplomatico}, {"formal", kFormale},        {"polite", kCortese},
    {"kind", kGentile},           {"short", kBreve},            {"concise", kBreve},
    {"brief", kBreve},            {"informal", kInformale},     {"friendly", kInformale},
    {"casual", kInformale},       {"clear", kChiaro},           {"simple", kSemplice},
    {"firm", kDeciso},            {"assertive", kDeciso},       {"shorter", kBreve},
    {"briefly", kBreve},          {"concisely", kBreve},        {"clearer", kChiaro},
    {"clearly", kChiaro},         {"simpler", kSemplice},       {"simply", kSemplice},
    {"friendlier", kInformale},   {"warmer", kInformale},       {"informally", kInformale},
    {"casually", kInformale},     {"formally", kFormale},       {"politely", kCortese},
    {"kinder", kGentile},         {"nicer", kGentile},          {"firmer", kDeciso},
    {"professional", kProfessionale}, {"professionally", kProfessionale}, {"diplomatic", kDiplomatico},
    {"diplomatically", kDiplomatico}, {"longer", kLungo},       {"better", kScorrevole},
};

// Style words after "meno" or "less": the opposite style.
constexpr Style kLess[] = {
    {"formal", kInformale},  {"formale", kInformale}, {"informal", kFormale},  {"informale", kFormale},
    {"casual", kFormale},    {"colloquiale", kFormale}, {"long", kBreve},      {"lung", kBreve},
    {"wordy", kBreve},       {"verbose", kBreve},     {"proliss", kBreve},     {"complicat", kSemplice},
    {"complex", kSemplice},  {"compless", kSemplice}, {"technical", kSemplice}, {"tecnic", kSemplice},
    {"aggressiv", kDiplomatico}, {"harsh", kGentile}, {"rude", kCortese},      {"dur", kGentile},
    {"brusc", kGentile},     {"cold", kInformale},    {"fredd", kInformale},
};

// A longer phrase stands before a shorter one that begins it. With "il seguente" ahead of "il
// seguente testo", the word "testo" would be left over and taken as part of the user's text, as it
// is no filler alone.
constexpr std::string_view kFillers[] = {
    "il seguente testo", "il seguente", "questo testo", "questa frase", "questo messaggio", "questa mail",
    "questa email", "questo paragrafo", "questa lettera", "il testo", "il messaggio", "la frase", "la mail",
    "il documento", "questo documento", "il file", "per favore", "in tono", "in modo", "in maniera", "un po'",
    "un po", "piu", "the following text", "the following", "this text", "this sentence", "this message",
    "this email", "this mail", "this paragraph", "this letter", "the text", "the message", "the sentence",
    "the email", "the document", "this document", "the file", "please", "in a", "in an", "a bit", "a little",
    "more", "to be", "tone", "way", "manner", "it", "less", "meno", "much", "molto", "sound", "lungo", "lunga",
    "this", "that", "email", "mail", "message", "text", "letter", "sentence", "paragraph"};

constexpr std::string_view kComposePhrases[] = {
    "aiutami a scrivere", "mi scrivi", "mi prepari", "scrivimi", "scrivi", "scrivere", "preparami", "prepara",
    "componi", "redigi", "buttami giu", "fammi", "help me write", "write me", "write", "draft me", "draft",
    "compose", "prepare", "put together"};

// A match here is enough for a proofreading request, even when no text follows the command.
constexpr std::string_view kProofreadPhrases[] = {
    "controlla l'ortografia", "controlla gli errori", "correggimi", "correggilo", "correggila", "correggi",
    "correggere", "correzione", "proofread", "correct", "fix the spelling", "fix the grammar", "fix the typos",
    "fix the mistakes", "check the spelling", "check the grammar", "check for mistakes", "check for typos",
    "spellcheck", "spell check", "fix this text", "fix this message", "fix this email"};

constexpr std::string_view kRewritePhrases[] = {
    "riformulami", "riformulalo", "riformulala", "riformula", "riscrivimi", "riscrivilo", "riscrivila", "riscrivi",
    "miglioralo", "migliorala", "migliora", "accorcialo", "accorciala", "accorcia", "abbrevia", "allungalo",
    "allungala", "allunga", "rephrase", "reword", "rewrite", "paraphrase", "improve", "polish", "shorten", "tighten",
    "lengthen"};

// Too common to mean a rewrite alone, so writing_request also wants a style word: "make it
// shorter" counts, "make it blue" does not.
constexpr std::string_view kStyleCues[] = {"rendilo", "rendila", "rendi", "fallo", "falla", "make it", "make this"};

// The forms with "di" or "of" come before those without. Otherwise "riassunto di" would lose only
// "riassunto", and "di" would open the text to summarise.
constexpr std::string_view kSummaryPhrases[] = {
    "fammi un riassunto di", "fammi un riassunto", "riassumimi", "riassumi", "riassunto di", "riassunto",
    "sintetizza", "give me a summary of", "give me a summary", "make a summary of", "summarize", "summarise",
    "summary of", "summary", "sum up"};

constexpr std::string_view kTranslatePhrases[] = {
    "traducimi", "traducilo", "traducila", "traducili", "traduci", "tradurlo", "tradurla", "tradurre",
    "traduzione di", "traduzione", "translate", "translation of", "translation"};

// Rows hold word stems, so one row covers several endings: "lungo" and "lunga" both begin with
// "lung" and give kBreve. The word must already be normalised.
std::optional<std::string_view> less_phrase(std::string_view word) {
    for (const auto& row : kLess) {
        if (word.starts_with(row.word)) return row.phrase;
    }
    return std::nullopt;
}

// The seven language phrases of each row of the language table, in table order.
const std::vector<std::string>& language_phrases() {
    // Built on the first call and kept for the life of the program, so the peeling loop can search
    // it on each round without making the strings again.
    static const std::vector<std::string> phrases = [] {
        std::vector<std::string> out;
        for (const auto& row : kLanguageNames) {
            // A row with "francese" and "french" would add "in francese", "dall'francese", "dal
            // francese", "into french", "in french", "to french" and "from french". Both Italian
            // articles are added without checking which one fits the name.
            const std::string it(row.it), en(row.en);
            for (const std::string& p : {"in " + it, "dall'" + it, "dal " + it, "into " + en, "in " + en, "to " + en,
                                         "from " + en}) {
                out.push_back(p);
            }
        }
        return out;
    }();
    return phrases;
}

// The first phrase in list order wins, not the longest one. The result is what remains of r after
// it, or nullopt when no phrase fits, which callers must tell apart from an empty remainder.
template <class Range>
std::optional<std::string_view> strip_first_of(std::string_view r, const Range& phrases) {
    for (const auto& phrase : phrases) {
        if (auto rest = strip_leading_words(r, phrase)) return rest;
    }
    return std::nullopt;
}

// Without a colon find gives npos, and substr then returns the whole text.
std::string_view before_colon(std::string_view t) { return t.substr(0, t.find(':')); }

}  // namespace

// Each round drops one modifier from the front and starts over, so modifiers may come in any order
// and number. The loop ends at the first thing that is no modifier.
WritingText writing_text_after_command(std::string_view r) {
    for (;;) {
        // The colon is not skipped here, so it stops the loop: what follows it is the user's own
        // text and keeps words such as "please" or "the text".
        r = skip_leading_chars(r, [](char32_t c) { return c == U',' || is_unicode_white_space(c); });
        std::optional<std::string_view> after_less = strip_leading_words(r, "less");
        if (!after_less) after_less = strip_leading_words(r, "meno");
        // The pair must go before the fillers are tried. "less" is itself a filler, so for "less
        // technical: ..." it would be removed alone and "technical" would stay in the text. When
        // the next word is not in kLess, the filler table still removes "less" or "meno" by
        // itself.
        if (after_less) {
            const std::string_view rest = skip_leading_chars(*after_less, is_unicode_white_space);
            const std::size_t end = text_word_length(rest);
            if (end > 0 && less_phrase(normalize_for_intent(rest.substr(0, end)))) {
                r = rest.substr(end);
                continue;
            }
        }
        if (auto rest = strip_first_of(r, kFillers)) {
            r = *rest;
            continue;
        }
        if (auto rest = strip_first_of(r, language_phrases())) {
            r = *rest;
            continue;
        }
        bool removed = false;
        for (const auto& style : kStyles) {
            if (auto rest = strip_leading_words(r, style.word)) {
                r = *rest;
                removed = true;
                break;
            }
        }
        if (!removed) break;
    }
    WritingText out;
    // Must be read before the next step, which strips the colon along with other leading
    // punctuation.
    out.colon = r.starts_with(':');
    r = skip_leading_chars(r, [](char32_t c) {
        return is_unicode_white_space(c) || c == U',' || c == U'-' || c == U'.' || c == U':';
    });
    // The outer spaces go first, since a trailing one would hide the closing quote. The second
    // trim removes spaces that stood just inside the quotes.
    r = trim_unicode(trim_chars(trim_unicode(r), U'"', U'\u00AB', U'\u00BB', U'\u201C', U'\u201D'));
    // Leftover punctuation is no text: after "traduci?" only "?" remains and text stays empty.
    if (has_alnum_char(r)) out.text = std::string(r);
    return out;
}

// The earliest word with a style wins, whatever its place in the table: "breve e formale" gives
// kBreve, although the "formale" row comes first.
std::optional<std::string_view> style_target_phrase(std::span<const std::string_view> words) {
    const std::size_t n = std::min<std::size_t>(words.size(), 6);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view w = words[k];
        const std::string_view p = k > 0 ? words[k - 1] : std::string_view{};
        // "lungo" and "long" have no row in kStyles, so they ask for a longer text only right
        // after "piu" or "more".
        if ((p == "piu" || p == "more") && (w.starts_with("lung") || w == "long")) return kLungo;
        if (p == "meno" || p == "less") {
            if (const auto phrase = less_phrase(w)) return phrase;
            // A word after "less" that has no opposite in kLess is passed over. Looking it up in
            // kStyles would turn "less friendly" into a request for a friendlier text.
            continue;
        }
        for (const auto& row : kStyles) {
            // The prefix test takes longer forms as well: "brevemente" fits the "breve" row, and
            // the command "shorten" itself fits "short".
            if (w.starts_with(row.word)) return row.phrase;
        }
    }
    return std::nullopt;
}

bool has_referent_word(std::string_view text) {
    const std::string normal = normalize_for_intent(text);
    const Words words = split_words(normal);
    if (words.empty()) return false;
    const auto referent = [](std::string_view w) {
        return is_one_of(w, {"it", "esso", "essa", "this", "that", "these", "those", "questo", "questa", "questi", "queste",
                           "quello", "quella"});
    };
    if (referent(words.front())) return true;
    for (const auto w : words) {
        if (is_one_of(w, {"a", "i", "l", "il", "lo", "la", "le", "un", "an", "my", "gli", "una", "mio", "mia", "mie",
                        "the", "miei", "last", "ultimo", "ultima"})) {
            continue;
        }
        // The first word that is no article or possessive settles the answer. Later words are not
        // looked at, so a document named further on in a pasted text does not count.
        return referent(w) || mentions_document(w);
    }
    return false;
}

std::optional<std::pair<std::string_view, std::string_view>> target_language_after_preposition(
    std::span<const std::string_view> words) {
    // Written as i + 1 < size because size - 1 would wrap around for an empty list. "from" is not
    // accepted, so in "translate from french into english" the source language is passed over and
    // the pair is "into", "english".
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if ((words[i] == "in" || words[i] == "to" || words[i] == "into") && language_by_name(words[i + 1])) {
            return std::pair{words[i], words[i + 1]};
        }
    }
    return std::nullopt;
}

bool looks_english(std::string_view text) {
    const std::string normal = normalize_for_intent(text);
    int count = 0;
    for (const auto w : split_words(normal)) {
        if (is_one_of(w, {"is", "to", "of", "we", "the", "and", "you", "are", "for", "with", "dear", "your", "hello",
                        "please", "thanks"})) {
            // Repeats count too. "Dear Anna, thanks" reaches 2 and passes, "Hello Anna" stops at
            // 1.
            ++count;
        }
    }
    return count >= 2;
}

bool is_filler_word(std::string_view text) {
    const std::string normal = normalize_for_intent(text);
    const Words words = split_words(normal);
    // One listed word is enough, whatever stands around it: "many thanks" gives true. An empty
    // text gives false.
    return std::any_of(words.begin(), words.end(), [](std::string_view w) {
        return is_one_of(w, {"and", "for", "the", "please", "thanks", "you", "are", "hello"});
    });
}

// t is the normalised form used to recognise a command, r the typed form from which the text is
// taken, so case and accents of the user's text survive. t and the words in wc are views into
// normal, which must therefore stay alive for the whole function.
std::optional<WritingRequest> writing_request(std::string_view message, bool has_document) {
    using Kind = WritingRequest::Kind;
    const std::string normal = normalize_for_intent(message);
    const std::string_view t = strip_lead_in(normal);
    const std::string_view r = strip_lead_in(trim_unicode(message));
    // Style and language are looked for before the colon only. "riscrivi: un breve saluto" thus
    // gets the default style, not kBreve from a word of the text itself.
    const Words wc = split_words(before_colon(t));

    // 1. Composing a mail or a message.
    if (const auto phrase = first_phrase_prefix(t, kComposePhrases)) {
        const Words after = split_words(t.substr(phrase->size()));
        std::optional<std::string_view> deciding;
        // Articles and common adjectives are skipped to reach the noun: "scrivi una breve mail"
        // passes over "una" and "breve", and "mail" decides for ComposeMail.
        for (const auto w : after) {
            if (is_one_of(w, {"a", "e", "l", "un", "la", "il", "an", "una", "uno", "the", "new", "nice", "breve", "bella",
                            "nuova", "nuovo", "short", "quick", "brief", "small", "veloce", "little", "polite",
                            "formal", "piccola", "piccolo"})) {
                continue;
            }
            deciding = w;
            break;
        }
        std::optional<Kind> kind;
        if (deciding && is_one_of(*deciding, {"pec", "mail", "email", "letter", "lettera"})) {
            kind = Kind::ComposeMail;
        } else if (deciding && is_one_of(*deciding, {"sms", "post", "text", "card", "reply", "invito", "auguri", "answer",
                                                   "invite", "wishes", "message", "whatsapp", "risposta", "annuncio",
                                                   "messaggio", "biglietto", "messaggino", "invitation"})) {
            kind = Kind::ComposeMessage;
        } else if (!after.empty() && ((t.starts_with("scriv") && after.front() == "a") ||
                                      (t.starts_with("write") && after.front() == "to"))) {
            // A recipient can replace the noun, as in "scrivi a Marco". The test looks at
            // after.front() because the loop above skips "a", and it depends on the verb's
            // language because in "write a ..." the "a" is an article.
            kind = Kind::ComposeMessage;
        }
        // Composing passes on the whole message, since the wording of the request says what to
        // write. Without a kind the later rules get their turn: "fammi un riassunto" starts like a
        // compose request but ends up in rule 4.
        if (kind) return WritingRequest{*kind, std::string(r), {}};
    }

    // 2. Proofreading.
    if (const auto rest = strip_first_of(r, kProofreadPhrases)) {
        return WritingRequest{Kind::Proofread, writing_text_after_command(*rest).text, {}};
    }

    // 3. Rewriting in a style.
    const auto style = style_target_phrase(wc);
    const bool style_cue = first_phrase_prefix(t, kStyleCues).has_value() && style.has_value();
    if (first_phrase_prefix(t, kRewritePhrases) || style_cue) {
        // The rule was chosen on the normalised form. If neither list fits the typed form, rest
        // stays the whole message.
        std::string_view rest = r;
        if (const auto after = strip_first_of(r, kRewritePhrases)) {
            rest = *after;
        } else if (const auto cue = strip_first_of(r, kStyleCues)) {
            rest = *cue;
        }
        // A style word beats the verb, and the verb beats this default: "accorcia in modo formale"
        // gives kFormale, "accorcialo" gives kBreve, "allungala" gives kLungo and "riformula"
        // keeps kScorrevole.
        std::string_view phrase = kScorrevole;
        if (style) {
            phrase = *style;
        } else if (!wc.empty()) {
            const std::string_view first = wc.front();
            const std::size_t letters = utf8_length(first);
            if (letters >= 7 && (first.starts_with("accorci") || first.starts_with("abbrevi") ||
                                 first.starts_with("shorten") || first.starts_with("tighten"))) {
                phrase = kBreve;
            } else if (first.starts_with("allung") || (letters >= 8 && first.starts_with("lengthen"))) {
                phrase = kLungo;
            }
        }
        return WritingRequest{Kind::Rewrite, writing_text_after_command(rest).text, std::string(phrase)};
    }

    // 4. Summarising a pasted text.
    if (const auto rest = strip_first_of(r, kSummaryPhrases)) {
        WritingText text = writing_text_after_command(*rest);
        if (text.text.empty()) return std::nullopt;
        // A colon marks the text clearly, so any length will do: "riassumi: ciao" is accepted.
        // Without one, "riassumi ciao" is refused for having 4 characters where 40 are needed, and
        // so is a longer text that opens by pointing at something, like "la fattura".
        if (!text.colon && (utf8_length(text.text) < 40 || has_referent_word(text.text))) return std::nullopt;
        return WritingRequest{Kind::Summary, std::move(text.text), {}};
    }

    // 5. Translating.
    if (const auto rest = strip_first_of(r, kTranslatePhrases)) {
        WritingText text = writing_text_after_command(*rest);
        // With no document attached, a bare "traduci" still returns a request, with an empty text
        // the caller must expect.
        if (has_document && text.text.empty()) return std::nullopt;
        // There is no minimum length here, unlike for summaries, as single words get translated
        // too. "traduci questo" is refused because it only points at something.
        if (!text.colon && has_referent_word(text.text)) return std::nullopt;
        std::string language;
        if (const auto pair = target_language_after_preposition(wc)) {
            language = std::string(*language_by_name(pair->second));
        } else {
            // With no language named, a text that looks English goes to Italian and everything
            // else to English: "The car is here" has "the" and "is", so it gives "italiano", while
            // "ci vediamo domani" gives "inglese".
            language = looks_english(text.text) ? "italiano" : "inglese";
        }
        return WritingRequest{Kind::Translate, std::move(text.text), std::move(language)};
    }
    return std::nullopt;
}

}  // namespace norvik::chat
