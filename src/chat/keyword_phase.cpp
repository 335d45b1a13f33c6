/*
 * Sorts a chat message into an intent by matching fixed Italian and English phrases, without
 * asking the model. keyword_intent normalises the message, strips its lead-in and runs the rules
 * in order; the first match wins, so moving a rule changes which messages the later ones see. An
 * attached document changes the end of the chain: without one, unmatched text may stay undecided,
 * while with one whatever is left becomes a question about that document. Both branches hand
 * searches to search_or_small_talk. asks_to_stop_reading stands apart and works on words its
 * caller has already split.
 */
#include "chat/keyword_phase.h"

#include <algorithm>

#include "chat/calc/calculator.h"
#include "chat/intent/focus_request.h"
#include "chat/intent/message_text.h"
#include "chat/intent/reminder_request.h"
#include "chat/write/writing_cues.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {


constexpr std::string_view kHelpPhrases[] = {
    "cosa sai fare", "che sai fare", "che cosa sai fare", "cosa puoi fare", "che puoi fare", "che cosa puoi fare",
    "aiuto", "help", "comandi", "esempi", "istruzioni", "come funzioni", "come ti uso", "come si usa",
    "what can you do", "what are you able to do", "commands", "examples", "instructions", "how do you work",
    "how do i use you", "how does it work"};

constexpr std::string_view kSpendingPhrases[] = {
    "quanto ho speso", "quanto ho pagato", "quanto abbiamo speso", "quanto abbiamo pagato", "totale delle fatture",
    "totale delle bollette", "totale di fatture", "totale di bollette", "totale fatture", "totale bollette",
    "how much did i spend", "how much have i spent", "how much did i pay", "how much have i paid",
    "how much did we spend", "how much have we spent", "how much did we pay", "how much have we paid",
    "total of my invoices", "total of my bills", "total of invoices", "total of bills", "total invoices",
    "total bills"};

// Entries here and in the other lists are lowercase and unaccented ("dove e", "dov'e") because
// they are compared with the normalised text; a new entry needs the same form.
constexpr std::string_view kSearchPhrases[] = {
    "dove ho messo", "dove ho salvato", "dove ho lasciato", "dove ho archiviato", "dove sta", "dove stanno",
    "dove si trova", "dove si trovano", "dove e", "dove sono", "dov'e", "dove trovo", "dove posso trovare", "trovami",
    "trova", "trovi", "trovare", "mi trovi", "cercami", "cerca", "cerchi", "cercare", "mi cerchi", "ritrovami",
    "ritrova", "recuperami", "recupera", "mostrami", "fammi vedere", "aprimi", "apri", "where did i put",
    "where did i save", "where did i leave", "where did i file", "where have i put", "where have i saved",
    "where is", "where are", "where's", "wheres", "where can i find", "where do i find", "find me", "find",
    "search for", "search", "look for", "locate", "get me", "show me", "open", "dig up", "retrieve", "fetch",
    "i'm looking for", "im looking for", "i am looking for", "looking for", "i need to find", "i have to find",
    "i can't find", "i cant find", "i cannot find", "help me find", "i need the", "i need my", "do you have the",
    "do you have my", "have you got the", "have you got my", "list", "sto cercando", "stavo cercando", "cercavo",
    "devo trovare", "devo cercare", "non trovo", "non riesco a trovare", "aiutami a trovare", "aiutami a cercare",
    "mi serve il", "mi serve la", "mi serve l'", "mi servono i", "mi servono le", "elencami", "elenca"};

// Longer phrases that begin like a search but mean something else: "cerca di" (try to) starts with
// "cerca", "find out" with "find". A match here cancels the search.
constexpr std::string_view kSearchExclusions[] = {"cerca di",         "cerchi di",          "cercare di", "cercavo di",
                                                  "sto cercando di",  "stavo cercando di", "trova che",  "trovi che",
                                                  "find out",         "search me"};

// Consulted only when no document is attached; with one, document_question_kind chooses the kind
// of question.
constexpr std::string_view kDocumentPhrases[] = {
    "di cosa parla", "di cosa parlano", "di che parla", "di che cosa parla", "di cosa tratta", "cosa dice il documento",
    "riassumilo", "riassumili", "riassumi", "riassunto", "what is it about", "what's it about", "whats it about",
    "what does it say", "what is this about", "summarize it", "summarise it", "summarize", "summarise", "summary",
    "sum it up"};

// Phrases clear enough to count as a file search without naming a place or a document, even while
// a document is attached. Each one is also in kSearchPhrases, which is what makes `search` true
// for them; keep the two lists in step.
constexpr std::string_view kRetrievalPhrases[] = {
    "dove ho messo", "dove ho salvato", "dove ho lasciato", "dove ho archiviato", "ritrova", "ritrovami", "recupera",
    "recuperami", "where did i put", "where did i save", "where did i leave", "where did i file", "retrieve", "dig up"};

constexpr std::string_view kSmallTalk[] = {
    "grazie", "come stai", "come va", "chi sei", "come ti chiami", "cosa sai fare", "che sai fare", "cosa fai",
    "che fai", "buongiorno", "buonasera", "buonanotte", "salve", "che ore sono", "raccontami", "sei ", "thanks",
    "thank you", "how are you", "how's it going", "who are you", "what's your name", "what is your name",
    "what do you do", "good morning", "good afternoon", "good evening", "good night", "what time is it", "tell me a",
    "you are ", "you're "};

bool has_spending_word(const Words& w) {
    return std::any_of(w.begin(), w.end(), [](std::string_view x) {
        return is_one_of(x, {"paid", "cost", "speso", "spesi", "spend", "spent", "spendo", "pagato", "pagati"}) ||
               (x.starts_with("costat") && utf8_length(x) >= 6);
    });
}

// Settles what the earlier rules left open. A search phrase alone is not enough: without a place
// it also needs a retrieval phrase, a word that mentions a document or a request that
// parse_search_request accepts. Otherwise the message is tried as small talk, and nullopt leaves
// it undecided.
std::optional<ChatIntent> search_or_small_talk(std::string_view message, std::string_view t, const Words& w,
                                               bool search) {
    if (search) {
        const SearchPlace place = search_place(w);
        if (place != SearchPlace::Unspecified) return intent::Search{place};
        if (first_phrase_prefix(t, kRetrievalPhrases) || std::any_of(w.begin(), w.end(), mentions_document) ||
            parse_search_request(t)) {
            return intent::Search{SearchPlace::Unspecified};
        }
    }
    if (first_phrase_prefix(t, kSmallTalk) || t.starts_with("sei ") || t.starts_with("you are ")) {
        return intent::Conversation{};
    }
    // Judges the raw message, not the stripped text; what does not look like a request is taken as
    // conversation.
    if (!looks_like_request(message)) return intent::Conversation{};
    return std::nullopt;
}

}  // namespace

bool asks_to_stop_reading(const Words& w) {
    std::size_t i = 0;
    // "that's" arrives split at the apostrophe as "that" and "s", so "that's enough" is judged
    // from its third word.
    if (w.size() >= 2 && w[0] == "that" && w[1] == "s") i = 2;
    // The bounds test also covers an empty message and a bare "that's", which are no stop request.
    if (i >= w.size() || !is_one_of(w[i], {"stop", "ferma", "basta", "smetti", "enough", "fermati", "fermala", "smettila",
                                         "interrompi", "interrompila"})) {
        return false;
    }
    // Every remaining word must be a known filler, so "stop reading please" stops the reading but
    // "stop the music" does not. With nothing after the stop word the test holds, so "basta" alone
    // is enough.
    return std::all_of(w.begin() + static_cast<std::ptrdiff_t>(i) + 1, w.end(), [](std::string_view x) {
        return is_one_of(x, {"di", "leggere", "la", "lettura", "il", "riordino", "cosi", "ora", "adesso", "subito", "pure",
                           "tutto", "grazie", "per", "favore", "piacere", "zirla", "reading", "it", "now", "please",
                           "thanks", "thank", "you", "wisp", "the", "right", "away", "enough", "tidying", "up"});
    });
}

std::optional<ChatIntent> keyword_intent(std::string_view message, bool has_document) {
    // `t` and the words in `w` are views that lead back to this string, so it has to live until
    // the function returns.
    const std::string normal = normalize_for_intent(message);
    const std::string_view t = strip_lead_in(normal);
    const Words w = split_words(t);

    if (t.empty()) return intent::Conversation{};
    if (first_phrase_prefix(t, kReminderPhrases)) return intent::Reminder{};
    if (begins_with_note_phrase(t)) {
        // The note is parsed from the raw message, so its text does not come from the normalised
        // form. A note phrase without a usable note ends as conversation instead of trying the
        // later rules.
        if (auto note = parse_note_request(message)) return intent::Note{std::move(*note)};
        return intent::Conversation{};
    }
    if (auto writing = writing_request(message, has_document)) return intent::Writing{std::move(*writing)};
    // Allows one word beyond the phrase: "help me" (2 words, limit 2) is a help request, while
    // "help me find" (3 words) goes on to the search rules. Likewise a long message opening with
    // "cosa sai fare" passes here and can still match kSmallTalk.
    if (const auto help = first_phrase_prefix(t, kHelpPhrases); help && w.size() <= split_words(*help).size() + 1) {
        return intent::Help{};
    }
    // A bare "quanto" or "how much" is too broad, so it also needs a spending word somewhere in
    // the message; otherwise the calculation rule still gets its turn.
    if (first_phrase_prefix(t, kSpendingPhrases) ||
        ((strip_phrase_prefix(t, "quanto") || strip_phrase_prefix(t, "how much")) && has_spending_word(w))) {
        return intent::Spending{};
    }
    if (auto focus = is_focus_request(t, w)) return intent::Focus{*focus};
    const bool search_phrase = first_phrase_prefix(t, kSearchPhrases).has_value();
    // Tests search_phrase and not `search`: a message starting with an excluded phrase such as
    // "cerca di" is still kept out of the calculations.
    if (!search_phrase && looks_like_calculation(t)) return intent::Calculation{};
    const bool search = search_phrase && !first_phrase_prefix(t, kSearchExclusions);

    if (!has_document) {
        if (first_phrase_prefix(t, kDocumentPhrases)) return intent::Document{{DocumentQuestion::Kind::Summary, {}}};
        return search_or_small_talk(message, t, w, search);
    }
    // With a document attached, only a retrieval phrase or a named place leads away from it; a
    // plain "trova ..." is read as a question about the document.
    if (first_phrase_prefix(t, kRetrievalPhrases)) return search_or_small_talk(message, t, w, search);
    if (search && search_place(w) != SearchPlace::Unspecified) return search_or_small_talk(message, t, w, search);
    return intent::Document{document_question_kind(w, t)};
}

}  // namespace norvik::chat
