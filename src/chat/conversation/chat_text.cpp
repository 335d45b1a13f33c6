/*
 * Cleans a typed message, finds its topic and times the answer bubble. The topic search lowers the
 * text, splits it into runs of letters and digits, and looks for each table entry among those
 * words; the entry found earliest in the message decides, whichever table it comes from. Lengths
 * are counted in UTF-8 characters, not bytes.
 */
#include "chat/conversation/chat_text.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/language.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

// Covers U+0000 to U+001F and U+007F to U+009F, so a tab is a control character here and
// clean_chat_text drops it, joining the words on both sides.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

struct TopicTable {
    Category category;
    std::span<const std::string_view> entries;
};

constexpr std::array<std::string_view, 26> kTravel{
    "viagg*", "vacanz*", "valigi*", "aeroport*", "hotel",   "albergo", "alberghi", "volo",     "voli",
    "aereo",  "aerei",   "treno",   "treni",     "ferie",   "travel*", "trip",     "trips",    "holiday*",
    "vacation*", "suitcase", "airport*", "flight*", "plane", "planes", "train", "trains"};
constexpr std::array<std::string_view, 24> kWork{
    "lavor*",   "ufficio",    "uffici",     "riunion*", "collega",  "colleghi", "cliente",  "clienti",
    "progetto", "progetti",   "meeting",    "stipendio", "busta paga", "work",   "job",      "office",
    "meetings", "colleague*", "client*",    "customer*", "project*", "salary",   "payslip",  "boss"};
constexpr std::array<std::string_view, 22> kSchool{
    "scuol*", "universit*", "esame",  "esami",   "compito",  "compiti",  "lezion*",  "professor*",
    "studiare", "interrogazion*", "laurea", "tesi", "school*", "exam", "exams", "homework", "lesson*",
    "teacher*", "study", "studying", "degree", "thesis"};
constexpr std::array<std::string_view, 16> kBills{
    "fattur*", "bollett*", "ricevut*", "scontrin*", "pagament*", "pagare", "iva", "tasse",
    "f24",     "invoice*", "bill",     "bills",     "receipt*",  "payment*", "vat", "taxes"};

constexpr std::array<TopicTable, 4> kTopics{{{Category::viaggio, kTravel},
                                             {Category::lavoro, kWork},
                                             {Category::scuola, kSchool},
                                             {Category::fatture, kBills}}};

// A trailing * makes the entry a prefix: "viagg*" matches "viaggio" and "viaggi", while plain
// "hotel" does not match "hotels".
bool word_matches(std::string_view word, std::string_view entry) {
    if (entry.ends_with('*')) return word.starts_with(entry.substr(0, entry.size() - 1));
    return word == entry;
}

// The index of the first word (or pair) that matches, or none.
std::optional<std::size_t> first_match(const std::vector<std::string_view>& words, std::string_view entry) {
    // An entry with a space, such as "busta paga", needs two neighbouring words. Both are compared
    // whole, so a * would not work as a prefix mark in a pair.
    const auto space = entry.find(' ');
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (space == std::string_view::npos) {
            if (word_matches(words[i], entry)) return i;
        } else if (i + 1 < words.size() && words[i] == entry.substr(0, space) &&
                   words[i + 1] == entry.substr(space + 1)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string clean_chat_text(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    std::string kept;
    kept.reserve(trimmed.size());
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < trimmed.size() && count < kMessageChars) {
        const std::size_t start = i;
        const char32_t cp = next_char(trimmed, i);
        // Dropped characters skip the count, so they don't use up the 6000 that may be kept.
        if (cp != U'\n' && is_control(cp)) continue;
        kept.append(trimmed.substr(start, i - start));
        ++count;
    }
    // Dropping a control character or stopping at the limit can leave white space at an end that
    // the first trim did not see.
    return std::string(trim_unicode(kept));
}

std::optional<Category> message_topic(std::string_view text) {
    const std::string lower = to_lower_unicode(text);
    // The words are views into lower, which has to stay alive as long as they are used.
    const std::vector<std::string_view> words = alnum_runs(lower);
    std::optional<std::size_t> best_at;
    std::optional<Category> best;
    // In "Fattura del volo" the travel table matches word 2 first, then "fattur*" matches word 0
    // and the result becomes fatture.
    for (const TopicTable& table : kTopics) {
        for (const std::string_view entry : table.entries) {
            const auto at = first_match(words, entry);
            // Ties keep the earlier table: only a strictly earlier word wins.
            if (at && (!best_at || *at < *best_at)) {
                best_at = at;
                best = table.category;
            }
        }
    }
    return best;
}

std::uint32_t answer_bubble_ms(std::string_view answer) {
    // 100 characters give 55 * 100 + 2500 = 8000 ms. Up to 27 characters the lower bound of 4000
    // applies, from 319 on the upper bound of 20000; the sum is done in 64 bits so that the clamp
    // comes before the narrowing.
    const std::uint64_t ms = 55 * static_cast<std::uint64_t>(utf8_length(answer)) + 2500;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms, 4000, 20000));
}

std::string_view empty_message_text() { return pick("Scrivimi qualcosa.", "Write me something."); }

}  // namespace norvik::chat
