/*
 * Prepares an archive search in two ways that share no state. archive_query_terms takes the words
 * and the date straight from the user's text. The other way asks the model for search words:
 * ask_model_for_keywords builds the request with a prompt and a JSON schema, and
 * parse_model_keywords turns the reply into a short list of distinct words. Request and reader are
 * tied by the property name "parole", which stays Italian whatever the language.
 */
#include "chat/conversation/archive_query.h"

#include <algorithm>

#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/unicode_text.h"
#include "llm/requests.h"
#include "search/search_words.h"

namespace norvik::chat {
namespace {

// Counted after the model's strings are split into words, so it can be reached although the schema
// allows 6 strings: four strings of three different words give 12, cut to 8.
constexpr std::size_t kMaxKeywords = 8;

// Two settings decide here: the UI language picks the language of the instructions, the folder
// language that of the words asked for. With an Italian UI and English folders the prompt is
// Italian and asks for English words.
std::string_view keyword_prompt() {
    const bool italian_prompt = current_language() == Language::it;
    const bool italian_words = current_folder_language() == Language::it;
    if (italian_prompt) {
        return italian_words
                   ? "L'utente cerca un documento nel suo archivio (fatture, bollette, contratti, biglietti, "
                     "ricevute...). Dai da 1 a 6 parole singole in italiano per cercarlo: il tipo di documento, "
                     "sinonimi, il mittente o l'argomento (per esempio \"luce\" → \"bolletta\", \"energia\", "
                     "\"voltara\"). Rispondi solo con il JSON."
                   : "L'utente cerca un documento nel suo archivio (fatture, bollette, contratti, biglietti, "
                     "ricevute...). Dai da 1 a 6 parole singole in inglese per cercarlo: il tipo di documento, "
                     "sinonimi, il mittente o l'argomento (per esempio \"luce\" → \"electricity\", \"bill\", "
                     "\"energy\"). Rispondi solo con il JSON.";
    }
    return italian_words
               ? "The user is looking for a document in their archive (invoices, bills, contracts, tickets, "
                 "receipts...). Give 1 to 6 single Italian words to search for it: the document type, synonyms, the "
                 "sender or the topic (for example \"electricity\" → \"bolletta\", \"luce\", \"energia\"). Answer "
                 "only with the JSON."
               : "The user is looking for a document in their archive (invoices, bills, contracts, tickets, "
                 "receipts...). Give 1 to 6 single English words to search for it: the document type, synonyms, the "
                 "sender or the topic (for example \"power\" → \"electricity\", \"bill\", \"energy\"). Answer only "
                 "with the JSON.";
}

nlohmann::json keyword_schema() {
    nlohmann::ordered_json schema;
    schema["type"] = "object";
    // The limits repeat the prompt's "1 to 6", so change both together. A string may still contain
    // spaces, which is why parse_model_keywords splits it again.
    schema["properties"]["parole"] = {{"type", "array"},
                                      {"items", {{"type", "string"}, {"maxLength", 30}}},
                                      {"minItems", 1},
                                      {"maxItems", 6}};
    schema["required"] = {"parole"};
    schema["additionalProperties"] = false;
    // Going through text turns the ordered object into the plain json type that the function
    // returns.
    return nlohmann::json::parse(schema.dump());
}

// Cuts what is neither letter nor digit from both ends and keeps what lies between: "(l'energia),"
// gives "l'energia". Text without letters or digits gives an empty view. The result points into s,
// so s must outlive it.
std::string_view trim_non_alnum(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (is_unicode_alnum(next_char(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < s.size()) {
        // next_char moves i past the character it reads, so end lands just after the last letter
        // or digit seen.
        if (is_unicode_alnum(next_char(s, i))) end = i;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::optional<ArchiveQuery> archive_query_terms(std::string_view text) {
    search::SearchWords found = search::query_date_filter(text);
    if (found.words.empty() && !found.year && !found.month) return std::nullopt;
    ArchiveQuery q;
    // Must come before the move below, which empties found.words.
    q.fts = search::fts_and_query(found.words);
    q.words = std::move(found.words);
    q.year = found.year;
    q.month = found.month;
    return q;
}

nlohmann::json ask_model_for_keywords(std::string_view text) {
    return schema_request_body(nlohmann::json{{"role", "system"}, {"content", keyword_prompt()}},
                               nlohmann::json{{"role", "user"}, {"content", text}}, "parole", keyword_schema(), 60);
}

std::expected<std::vector<std::string>, IntentError> parse_model_keywords(std::string_view reply) {
    auto value = json_object_in_reply(reply);
    if (!value) return std::unexpected(value.error());
    const auto it = value->find("parole");
    if (it == value->end() || !it->is_array()) return std::unexpected(IntentError::invalid_reply("manca \"parole\""));
    std::vector<std::string> words;
    for (const auto& element : *it) {
        // An element of the wrong type is skipped, so one bad entry doesn't lose the usable words
        // around it.
        if (!element.is_string()) continue;
        const std::string& s = element.get_ref<const std::string&>();
        for (const std::string_view piece : split_unicode_white_space(s)) {
            const std::string normal = normalize_for_intent(piece);
            const std::string word(trim_non_alnum(normal));
            // Duplicates are compared in their final form: "luce" and "luce," become one word, and
            // the first position is kept. Length is counted in characters, so a lone "è", two
            // bytes long, is still dropped.
            if (utf8_length(word) >= 2 && std::find(words.begin(), words.end(), word) == words.end()) {
                words.push_back(word);
            }
        }
    }
    if (words.size() > kMaxKeywords) words.resize(kMaxKeywords);
    // A well-formed reply without usable words is a different error from a malformed one, so
    // callers can tell the two apart.
    if (words.empty()) return std::unexpected(IntentError::nothing_to_do());
    return words;
}

}  // namespace norvik::chat
