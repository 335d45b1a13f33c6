/*
 * Splits free text into search words, a year and a month, and writes words as full-text queries.
 * query_date_filter folds the text first, because its word lists hold plain lower-case forms, then
 * sorts each word into date, stop word or search word. The two query builders drop words the
 * tokenizer would empty and pass the rest through fts_term, which stems them. fts_and_query
 * expects words already filtered, while fts_or_query takes raw keywords and filters them itself.
 * The only state kept between calls is the stop-word set, built at first use.
 */
#include "search/search_words.h"

#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/unicode_text.h"
#include "store/fts_query.h"

namespace norvik::search {
namespace {

// English function words and search verbs, then Italian articles,
// prepositions, pronouns and search verbs.
constexpr std::string_view kStopWords[] = {
    "the", "an", "of", "to", "on", "at", "for", "from", "with", "and", "or", "my", "me", "you", "your", "it", "its",
    "is", "are", "was", "were", "be", "did", "do", "does", "have", "has", "had", "where", "when", "what", "which",
    "who", "how", "put", "find", "search", "look", "looking", "show", "open", "get", "please", "can", "could",
    "would", "file", "files", "document", "documents", "doc", "docs", "that", "this", "these", "those", "all", "any",
    "some", "about", "into", "there", "here", "we", "our", "us", "they", "them", "their", "by", "so", "just", "also",
    "may", "might", "will", "should", "must", "need", "il", "lo", "la", "i", "gli", "le", "un", "uno", "una", "di",
    "a", "da", "in", "con", "su", "per", "tra", "fra", "del", "dello", "della", "dei", "degli", "delle", "al", "allo",
    "alla", "ai", "agli", "alle", "dal", "dallo", "dalla", "dai", "dagli", "dalle", "nel", "nello", "nella", "nei",
    "negli", "nelle", "sul", "sullo", "sulla", "sui", "sugli", "sulle", "e", "ed", "o", "od", "ma", "che", "chi",
    "cui", "non", "si", "mi", "ti", "ci", "vi", "me", "te", "se", "ne", "io", "tu", "lui", "lei", "noi", "voi",
    "loro", "mio", "mia", "miei", "mie", "tuo", "tua", "suo", "sua", "questo", "questa", "quello", "quella", "ho",
    "hai", "ha", "abbiamo", "avete", "hanno", "sono", "era", "dove", "come", "quando", "quale", "quali", "cosa",
    "perche", "messo", "messa", "messi", "trova", "trovami", "cerca", "cercami", "ritrova", "recupera", "mostra",
    "mostrami", "fammi", "vedere", "file", "documento", "documenti", "dov", "puoi", "potresti", "favore", "anche",
    "tutto", "tutti", "tutte"};

// Italian elisions, places on the PC and in the archive, tidying, saving and
// downloading, wanting and asking, time and recency, and titles of persons.
constexpr std::string_view kContextWords[] = {
    "dell", "dall", "nell", "sull", "all", "coll", "quest", "quell", "cos", "com", "anch", "senz", "pc", "computer",
    "disco", "cartella", "cartelle", "scrivania", "desktop", "download", "downloads", "archivio", "riordinato",
    "riordinata", "riordinati", "riordinate", "sistemato", "sistemata", "sistemati", "sistemate", "salvato",
    "salvata", "salvati", "salvate", "dammi", "apri", "aprimi", "voglio", "vorrei", "serve", "trovare", "cercare",
    "ritrovare", "dovrebbe", "qui", "ecco", "anno", "anni", "mese", "mesi", "scorso", "scorsa", "giorno", "giorni",
    "disk", "folder", "folders", "downloads", "archive", "archived", "organized", "organised", "sorted", "tidied",
    "saved", "stored", "want", "need", "year", "years", "month", "months", "week", "weeks", "day", "days", "last",
    "ago", "where's", "save", "saving", "keep", "kept", "downloaded", "uploaded", "received", "got", "yesterday",
    "today", "latest", "recent", "recently", "newest", "retrieve", "fetch", "locate", "list", "help", "am", "im",
    "cannot", "cant", "mr", "mrs", "ms", "dr", "sig", "sigg", "signor", "signora", "dott", "dottor", "ieri", "oggi",
    "ultimo", "ultima", "ultimi", "ultime", "recente", "recenti", "scaricato", "scaricata", "scaricati", "scaricate",
    "trovo", "cercando", "cercavo", "sto", "stavo", "servono", "bisogno", "riesco", "aiutami", "elenca", "elencami"};

struct Month {
    std::string_view word;
    std::uint32_t number;
};

// These names count as a month wherever they stand. "may" is missing here and appears only in the
// short list, so it needs a date-like neighbour to be read as a month.
constexpr Month kFullMonths[] = {
    {"gennaio", 1},  {"january", 1},  {"febbraio", 2}, {"february", 2}, {"marzo", 3},     {"march", 3},
    {"aprile", 4},   {"april", 4},    {"maggio", 5},   {"giugno", 6},   {"june", 6},      {"luglio", 7},
    {"july", 7},     {"agosto", 8},   {"august", 8},   {"settembre", 9}, {"september", 9}, {"ottobre", 10},
    {"october", 10}, {"novembre", 11}, {"november", 11}, {"dicembre", 12}, {"december", 12}};

// Tried in this order; they name a month only in context.
constexpr Month kShortMonths[] = {
    {"gen", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"mag", 5}, {"giu", 6}, {"lug", 7}, {"ago", 8}, {"set", 9},
    {"ott", 10}, {"nov", 11}, {"dic", 12}, {"jan", 1}, {"may", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8}, {"sep", 9},
    {"oct", 10}, {"dec", 12}};

// Both lists merged once, on the first call; initialising a function-local static is thread-safe.
// The views point at string literals, which live as long as the program, and words listed twice
// simply collapse.
const std::unordered_set<std::string_view>& stop_set() {
    static const std::unordered_set<std::string_view> set = [] {
        std::unordered_set<std::string_view> s(std::begin(kStopWords), std::end(kStopWords));
        s.insert(std::begin(kContextWords), std::end(kContextWords));
        return s;
    }();
    return set;
}

// Four ASCII digits starting with 19 or 20: "1998" and "2024" pass, "1899" and "2100" stay
// ordinary words.
bool is_year_word(std::string_view w) {
    return w.size() == 4 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (w.starts_with("19") || w.starts_with("20"));
}

bool is_ascii_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

std::string fold_for_search(std::string_view text) { return to_lower_unicode(fold_diacritics(text)); }

SearchWords query_date_filter(std::string_view text, const std::vector<std::string>& extra_stop_words) {
    const std::string folded = fold_for_search(text);
    const auto words = alnum_runs(folded);
    SearchWords out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (is_year_word(w)) {
            // The first year wins. Later ones are still taken out by the continue below, so "2023
            // 2024" gives the year 2023 and no search word.
            if (!out.year) out.year = static_cast<std::uint32_t>((w[0] - '0') * 1000 + (w[1] - '0') * 100 + (w[2] - '0') * 10 + (w[3] - '0'));
            continue;
        }
        std::optional<std::uint32_t> month;
        for (const auto& m : kFullMonths) {
            if (m.word == w) month = m.number;
        }
        // A short name is a month only right before a year or right after one of these five words.
        // "set 2024" gives month 9, but "chess set" keeps "set" as a search word.
        const bool context = (i + 1 < words.size() && is_year_word(words[i + 1])) ||
                             (i > 0 && (words[i - 1] == "a" || words[i - 1] == "di" || words[i - 1] == "in" ||
                                        words[i - 1] == "of" || words[i - 1] == "from"));
        if (!month && w.size() == 3 && context) {
            for (const auto& m : kShortMonths) {
                if (m.word == w) {
                    month = m.number;
                    break;
                }
            }
        }
        if (month) {
            // As with years, the first month wins and later ones are dropped rather than searched
            // for.
            if (!out.month) out.month = month;
            continue;
        }
        // This must come after the date checks: "may" and "ago" are also stop words and would
        // otherwise never be read as months. "of may" gives month 5, while "may" without such
        // context is dropped here.
        if (utf8_length(w) < 2 || stop_set().contains(w)) continue;
        // The comparison is exact and against the folded word, so an extra stop word has an effect
        // only when given in folded form: "citta", not "Città".
        if (std::find(extra_stop_words.begin(), extra_stop_words.end(), w) != extra_stop_words.end()) continue;
        if (std::find(out.words.begin(), out.words.end(), w) != out.words.end()) continue;
        out.words.emplace_back(w);
    }
    return out;
}

// Brings singular and plural to a common form: "fattura" and "fatture" both become "fattur", and
// "invoices" loses its "s" and then its "e" to give "invoic". The result is a view into the
// caller's text and must not outlive it.
std::string_view search_stem(std::string_view word) {
    // A double "s" is no plural ending, so "glass" stays whole.
    if (utf8_length(word) >= 5 && word.ends_with('s') && !(word.size() >= 2 && word[word.size() - 2] == 's')) {
        word.remove_suffix(1);
    }
    // The length is measured again after the "s" has gone: "notes" becomes "note", now four
    // characters, and keeps its vowel.
    if (utf8_length(word) >= 5 && is_ascii_vowel(word.back())) word.remove_suffix(1);
    return word;
}

// The prefix mark depends on the length of the whole word, not of the stem. "notes" has five
// characters, so its stem "note" is searched as a prefix; "casa" has four and must match exactly.
// Without the prefix a cut stem such as "fattur" would miss the very words it came from.
std::string fts_term(std::string_view word) {
    return fts_quoted_term(search_stem(word), utf8_length(word) > 4);
}

bool fts_keeps_word(std::string_view word) {
    // One kept character is enough, and an empty word has none, so it answers false.
    bool kept = false;
    for_each_char(word, [&](char32_t cp) {
        switch (u_charType(static_cast<UChar32>(cp))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_PRIVATE_USE_CHAR: kept = true; break;
        default: break;
        }
        return !kept;
    });
    return kept;
}

std::string fts_and_query(const std::vector<std::string>& words) {
    std::string out;
    std::size_t terms = 0;
    for (const auto& w : words) {
        // Only terms really written count towards the limit, so skipped words use up no place.
        // Words beyond it are left out, which makes the query broader, not narrower.
        if (terms == kMaxAndTerms) break;
        if (!fts_keeps_word(w)) continue;
        // The count is tested before it grows, so no " AND " precedes the first term.
        if (terms++ > 0) out += " AND ";
        out += fts_term(w);
    }
    return out;
}

std::optional<std::string> fts_or_query(const std::vector<std::string>& keywords) {
    std::vector<std::string> words;
    for (const auto& keyword : keywords) {
        // A keyword may be a phrase and can yield several words; a year or month in it is removed
        // and not used. The temporary result lives until the loop ends, so its words can be moved
        // out.
        for (auto& w : query_date_filter(keyword).words) {
            // query_date_filter removes duplicates within one keyword only; this check removes
            // them across keywords.
            if (!fts_keeps_word(w) || std::find(words.begin(), words.end(), w) != words.end()) continue;
            words.push_back(std::move(w));
        }
    }
    // The cut comes after filtering and keeps the earliest words, so stop words and repeats do not
    // use up the limit.
    if (words.size() > kMaxOrTerms) words.resize(kMaxOrTerms);
    if (words.empty()) return std::nullopt;
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += " OR ";
        out += fts_term(w);
    }
    return out;
}

}  // namespace norvik::search
