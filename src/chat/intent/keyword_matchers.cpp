/*
 * Sorts a chat message by fixed Italian and English word lists: a note to save, a place to search,
 * a kind of question about a document, a short search, or a request in general. Phrases are tested
 * through first_phrase_prefix, single words by exact match or by stem. parse_note_request and
 * looks_like_request take the message as typed. The other public functions do not normalise, so
 * they count on lower case text with accents already folded. No state is kept between calls.
 */
#include "chat/intent/keyword_matchers.h"

#include <algorithm>

#include "chat/intent/message_text.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

// A phrase ending in a colon matches with text directly after it, as in "nota:latte". The others
// must be followed by the end of the text or a character that is not alphanumeric, so "annota"
// does not match "annotati" and both are listed.
constexpr std::string_view kNotePhrases[] = {
    "nota:",       "nota -",        "annotati",  "annota",     "appuntati",   "appunta",           "segnati",
    "segna che",   "segna:",        "prendi nota", "prendi un appunto", "scrivi una nota", "aggiungi una nota",
    "nuova nota",  "appunto:",      "note:",     "note -",     "note that",   "take a note",       "take note",
    "make a note", "write a note",  "add a note", "new note",  "jot down",    "write down"};

bool any_word(const Words& w, std::initializer_list<std::string_view> list) {
    return std::any_of(w.begin(), w.end(), [&](std::string_view word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    });
}

// Letters counted as characters.
std::size_t letters(std::string_view word) { return utf8_length(word); }

// min_letters bounds the whole word, not the part after the stem, and counts characters rather
// than bytes, so an accented letter counts once.
bool begins_with(std::string_view word, std::string_view stem, std::size_t min_letters = 0) {
    return word.starts_with(stem) && letters(word) >= min_letters;
}

}  // namespace

bool begins_with_note_phrase(std::string_view t) { return first_phrase_prefix(t, kNotePhrases).has_value(); }

// Cuts the typed text from the front and never normalises it, which keeps the user's case and
// accents. "Ciao, prendi nota che Luca arriva" loses "Ciao, ", then "prendi nota", then the
// connector "che", and gives "Luca arriva".
std::optional<std::string> parse_note_request(std::string_view message) {
    std::string_view rest = strip_lead_in(trim_unicode(message));
    const auto phrase = first_phrase_prefix(rest, kNotePhrases);
    if (!phrase) return std::nullopt;
    rest.remove_prefix(phrase->size());
    rest = skip_leading_chars(rest, [](char32_t c) {
        return is_unicode_white_space(c) || c == U',' || c == U'-' || c == U'.' || c == U':';
    });
    // At most one connector is dropped, and only as a whole word: "appunta di comprare latte"
    // gives "comprare latte", while a note starting with "dischi" keeps its "di".
    if (const auto connector = first_phrase_prefix(rest, {"che", "di", "questo:", "questo", "that", "this:", "this", "of"})) {
        rest.remove_prefix(connector->size());
        rest = skip_leading_chars(rest, [](char32_t c) { return is_unicode_white_space(c) || c == U',' || c == U'-' || c == U':'; });
    }
    // The inner trim brings quotation marks to the ends, trim_chars removes them, and the outer
    // trim removes blanks that stood inside the quotes.
    rest = trim_unicode(trim_chars(trim_unicode(rest), U'"', U'\u00AB', U'\u00BB', U'\u201C', U'\u201D'));
    // A bare "nuova nota" ends here, so the caller gets the same answer as for a message with no
    // note phrase.
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

SearchPlace search_place(const Words& w) {
    if (w.empty()) return SearchPlace::Unspecified;
    bool pc = false;
    bool archive = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string_view word = w[i];
        // "documenti" names a folder only after a word of place: "cerca nei documenti" means the
        // computer, but in "cerca documenti" it is the thing searched for. The i > 0 test guards
        // the look at the previous word.
        if (is_one_of(word, {"pc", "disk", "disco", "drive", "laptop", "folder", "desktop", "computer", "download",
                           "scrivania", "downloads"}) ||
            begins_with(word, "cartell", 7) || begins_with(word, "folder", 7) ||
            ((word == "documenti" || word == "documents") && i > 0 &&
             is_one_of(w[i - 1], {"in", "my", "nei", "tra", "fra", "dentro", "inside"}))) {
            pc = true;
        }
        // The stems stop before the Italian ending, so "riordinato", "riordinata" and "riordinati"
        // all count.
        if (begins_with(word, "riordinat", 9) || begins_with(word, "sistemat", 8) ||
            is_one_of(word, {"organized", "organised", "sorted", "tidied", "archive", "archivio", "archived"})) {
            archive = true;
        }
    }
    // Hints at both places cancel out: "archivio sul pc" sets both flags and stays Unspecified,
    // just like a message with no hint.
    if (pc && !archive) return SearchPlace::Pc;
    if (archive && !pc) return SearchPlace::Archive;
    return SearchPlace::Unspecified;
}

// The order of the tests is the priority when a message fits several kinds: translation,
// deadlines, summary, then plain question. "riassumi le scadenze" therefore gives Deadlines, not
// Summary.
DocumentQuestion document_question_kind(const Words& w, std::string_view t) {
    const bool translate =
        std::any_of(w.begin(), w.end(), [](std::string_view word) { return word.starts_with("tradu") || begins_with(word, "translat", 8); });
    if (translate) {
        for (const auto word : w) {
            if (const auto lang = language_by_name(word)) return {DocumentQuestion::Kind::Translate, std::string(*lang)};
        }
        // A translation request that names no known language, such as "traduci questo", goes to
        // English, given by its Italian name like the values from language_by_name.
        return {DocumentQuestion::Kind::Translate, "inglese"};
    }
    const bool deadline = std::any_of(w.begin(), w.end(), [](std::string_view word) {
        return word.starts_with("scadenz") || word.starts_with("deadline") ||
               is_one_of(word, {"scadono", "scaduto", "scaduta", "expires", "due", "expire", "expiry", "scade"});
    });
    if (deadline) return {DocumentQuestion::Kind::Deadlines, {}};
    const bool summary = std::any_of(w.begin(), w.end(), [](std::string_view word) {
        return word.starts_with("riassum") || word.starts_with("summar") ||
               is_one_of(word, {"sintesi", "sintetizza", "riassunto", "gist"});
    });
    if (summary) return {DocumentQuestion::Kind::Summary, {}};
    // These need the whole text because no single word of them is telling enough. They may stand
    // anywhere in t, and "what's" matches only with the plain apostrophe that normalising leaves.
    for (const std::string_view phrase : {"di cosa parla", "di che parla", "di cosa tratta", "cosa dice", "in breve",
                                          "what is it about", "what's it about", "what does it say", "sum up", "in short"}) {
        if (t.find(phrase) != std::string_view::npos) return {DocumentQuestion::Kind::Summary, {}};
    }
    return {DocumentQuestion::Kind::Question, {}};
}

// Stems are cut so that one entry covers singular and plural: "fattur" takes "fattura" and
// "fatture".
bool mentions_document(std::string_view word) {
    static constexpr std::string_view stems[] = {
        "fattur",   "bollett",  "contratt",  "document",   "ricevut",      "scontrin",  "refert",      "verbal",
        "preventiv", "pagell",  "certificat", "polizz",    "modul",        "dichiarazion", "cedolin", "estratt",
        "garanzi",  "scansion", "allegat",   "curricul",   "bigliett",     "multa",     "multe",       "file",
        "pdf",      "foto",     "immagin",   "appunt",     "rogit",        "mutu",      "librett",     "bonific",
        "busta",    "buste",    "tesi",      "relazion",   "presentazion", "fogli",     "excel",       "nota",
        "note",     "lettera",  "lettere",   "raccomandat", "visura",      "cartell",   "invoice",     "bill",
        "receipt",  "contract", "statement", "certificate", "insurance",   "payslip",   "ticket",      "scan",
        "resume",   "quote",    "estimate",  "warranty",   "letter",       "report",    "photo",       "image",
        "picture",  "spreadsheet", "presentation", "lease", "mortgage",    "folder",    "attachment"};
    for (const auto stem : stems) {
        if (word.starts_with(stem)) return true;
    }
    // These are compared whole because as stems they would take unrelated words: "form" would
    // match "formaggio" and "tax" would match "taxi".
    return is_one_of(word, {"cv", "730", "cud", "f24", "tax", "doc", "isee", "form", "docs", "forms"});
}

// The verb has to open the text, so lead-in words must be gone before the call. "trova la bolletta
// luce" leaves three words and is accepted.
bool parse_search_request(std::string_view t) {
    const auto verb = first_phrase_prefix(
        t, {"trovami", "trova", "mi trovi", "cercami", "cerca", "mi cerchi", "ritrovami", "ritrova", "recuperami",
            "recupera", "sto cercando", "cercavo", "non trovo", "find me", "find", "search for", "search", "look for",
            "locate", "dig up", "retrieve", "i'm looking for", "im looking for", "i am looking for", "looking for",
            "i can't find", "i cant find"});
    if (!verb) return false;
    const Words rest = split_words(t.substr(verb->size()));
    // A verb alone names nothing to look for, and more than four words are refused: "cerca la
    // fattura del gas di marzo" leaves six.
    if (rest.empty() || rest.size() > 4) return false;
    return !any_word(rest, {"a", "un", "an", "uno", "una", "dei", "any", "web", "some", "rete", "rima", "delle", "degli",
                            "rhyme", "online", "google", "qualche", "synonym", "internet", "sinonimo", "sinonimi",
                            "synonyms", "wikipedia"});
}

// Normalises but keeps the lead-in, since strip_lead_in would remove words this test looks for,
// such as "puoi" and "vorrei". The words are views into normal, which must live as long as they
// do.
bool looks_like_request(std::string_view message) {
    const std::string normal = normalize_for_intent(message);
    const Words w = split_words(normal);
    // This comes before the "?" test, so a two-word question such as "che ore?" is not a request.
    if (w.size() < 3) return false;
    if (normal.find('?') != std::string::npos) return true;
    return any_word(w, {"puoi", "potresti", "riesci", "vorrei", "voglio", "devo", "dovrei", "serve", "servirebbe",
                        "fammi", "dimmi", "mostrami", "aiutami", "sai", "quanto", "quando", "dove", "quale", "quali",
                        "segna", "metti", "ricorda", "can", "could", "would", "please", "need", "want", "show", "tell",
                        "help", "how", "when", "where", "which", "what", "remind", "did", "have"});
}

}  // namespace norvik::chat
