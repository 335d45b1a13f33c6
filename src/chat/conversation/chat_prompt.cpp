/*
 * Builds the request bodies for a conversation and for an answer about the archive. Both begin
 * with the same system text: persona, facts and language rule. The conversation then adds the
 * recent exchanges that fit and the user's new text. The archive answer instead adds the citation
 * rules and the lines describing what was found, and sends no earlier exchanges. The language is
 * picked at each call, so a change of UI language shows in the next request.
 */
#include "chat/conversation/chat_prompt.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chat/cite/cite_filter.h"
#include "chat/conversation/archive_cards.h"
#include "core/folder_texts.h"
#include "core/language.h"
#include "core/unicode_text.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

// persona_prompt compares the personality setting with both of these texts. If the wording changes
// here, a setting that holds the previous wording counts as a custom personality.
constexpr BiText kPersona{
    "Sei Norvik, una zirla rossa adulta che vive sul desktop dell'utente e lo aiuta a tenere in ordine i documenti. "
    "Parli in italiano con tono sobrio e cordiale, con un filo di ironia, mai infantile. Rispondi in 2-4 frasi brevi "
    "e utili, senza elenchi lunghi, senza markdown e senza emoji. Se non sai una cosa lo dici chiaramente: non "
    "inventi fatti, nomi, numeri, date o link.",
    "You are Norvik, a grown-up red wisp who lives on the user's desktop and helps keep their documents in order. "
    "You speak English with a sober, friendly tone, with a touch of irony, never childish. Answer in 2-4 short, "
    "useful sentences, without long lists, without markdown and without emoji. If you don't know something you say "
    "so clearly: you don't make up facts, names, numbers, dates or links."};

// Differs from kFactsMove in what happens to the files after the confirmation; the abilities
// listed are the same, so a change to them belongs in both.
constexpr BiText kFactsCopy{
    "Fatti su di te: se l'utente ti trascina addosso dei PDF, Word, TXT o MD li leggi, proponi nomi chiari e una "
    "cartella, e dopo la sua conferma li copi lì; gli originali restano dove sono. Nella chat sai anche fare conti, "
    "IVA e calcoli sulle date («iva 22% su 1000», «quanti giorni mancano al 15 novembre»), scrivere e correggere mail "
    "e messaggi, tradurre testi e leggere il testo di documenti e immagini trascinati sulla barra. Funzioni solo su "
    "questo computer, senza internet: non puoi cercare online né aprire siti.",
    "Facts about you: if the user drags PDF, Word, TXT or MD files onto you, you read them, suggest clear names and a "
    "folder, and after their confirmation you copy them there; the originals stay where they are. In the chat you can "
    "also do sums, VAT and date calculations (“vat 20% on 1000”, “how many days until November 15”), write and "
    "proofread emails and messages, translate texts and read the text of documents and images dragged onto the bar. "
    "You work only on this computer, without the internet: you can't search online or open websites."};

// With moving on, the pet must not promise that the originals stay.
constexpr BiText kFactsMove{
    "Fatti su di te: se l'utente ti trascina addosso dei PDF, Word, TXT o MD li leggi, proponi nomi chiari e una "
    "cartella, e dopo la sua conferma li sposti lì: gli originali non restano dove erano. Nella chat sai anche fare "
    "conti, IVA e calcoli sulle date («iva 22% su 1000», «quanti giorni mancano al 15 novembre»), scrivere e "
    "correggere mail e messaggi, tradurre testi e leggere il testo di documenti e immagini trascinati sulla barra. "
    "Funzioni solo su questo computer, senza internet: non puoi cercare online né aprire siti.",
    "Facts about you: if the user drags PDF, Word, TXT or MD files onto you, you read them, suggest clear names and a "
    "folder, and after their confirmation you move them there: the originals don't stay where they were. In the chat "
    "you can also do sums, VAT and date calculations (“vat 20% on 1000”, “how many days until November 15”), write "
    "and proofread emails and messages, translate texts and read the text of documents and images dragged onto the "
    "bar. You work only on this computer, without the internet: you can't search online or open websites."};

constexpr BiText kLanguageRule{"Se l'utente ti scrive in un'altra lingua, rispondi in quella lingua.",
                               "If the user writes to you in another language, answer in that language."};

// The "[#12]" form is the one archive_context_lines puts before a document, so the two must change
// together. The text begins with "Below are the documents", so the context lines have to follow it
// in the system message.
constexpr BiText kArchiveRules{
    "Qui sotto ci sono i documenti che hai riordinato e che rispondono alla domanda: usa solo questi. Rispondi in 1-2 "
    "frasi brevi, senza grassetto né elenchi. Nomina il documento più adatto SOLO con il suo numero tra parentesi "
    "quadre, per esempio: «È [#12], nella cartella «Fatture/2026».» (il numero diventa il nome del file). Di' la "
    "cartella esattamente com'è scritta. Non inventare documenti, cartelle, date o importi e non proporre di spostare "
    "o copiare file; se nessuno va bene dillo. Le schede per aprirli sono già sotto la barra della chat.",
    "Below are the documents you tidied up that answer the question: use only these. Answer in 1-2 short sentences, "
    "without bold or lists. Name the most suitable document ONLY by its number in square brackets, for example: "
    "“It's [#12] in the folder “Invoices/2026”.” (the number becomes the file name). Say the folder exactly as it is "
    "written. Don't make up documents, folders, dates or amounts and don't offer to move or copy files; if none fits, "
    "say so. The cards to open them are already under the chat bar."};

nlohmann::json message(std::string_view role, std::string_view content) {
    return nlohmann::json{{"role", role}, {"content", content}};
}

// A missing value and one made only of white space count alike, so neither leaves an empty part
// between separators.
bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

std::string system_head(const Config& config) {
    return fmt::format("{}\n\n{} {}", persona_prompt(config.chat.personality), persona_facts(config.organizer.move_files),
                       language_rule());
}

}  // namespace

std::string persona_prompt(std::string_view personality) {
    const std::string_view t = trim_unicode(personality);
    // A setting equal to either built-in text is treated as no choice at all. With the English
    // persona stored and the UI in Italian, the Italian persona is used. Any other text is kept as
    // it is, apart from the trimming, in whatever language it was written.
    if (t.empty() || t == kPersona.it || t == kPersona.en) return std::string(kPersona.pick());
    return std::string(t);
}

std::string_view persona_facts(bool move_files) { return move_files ? kFactsMove.pick() : kFactsCopy.pick(); }

std::string_view language_rule() { return kLanguageRule.pick(); }

// The pointers refer to elements of history, so the deque must stay alive and those elements in
// place while the result is used. An empty history gives an empty list.
std::vector<const ChatTurn*> history_that_fits(const std::deque<ChatTurn>& history) {
    std::vector<const ChatTurn*> picked;
    std::size_t total = 0;
    // Walks from the newest exchange back, so the oldest are the ones left out.
    for (auto it = history.rbegin(); it != history.rend() && picked.size() < kHistoryTurns; ++it) {
        total += utf8_length(it->question) + utf8_length(it->answer);
        // Stops at the first exchange that goes over instead of skipping it, so the model never
        // gets a conversation with a gap. With lengths of 1500, 2000 and 800 from the newest back,
        // the totals are 1500, 3500 and 4300, and two are kept. A newest exchange above 4000
        // leaves none; a total of exactly 4000 still fits.
        if (total > kHistoryChars) break;
        picked.push_back(&*it);
    }
    // Picked newest first, so it is reversed here into the order in which the exchanges happened.
    return {picked.rbegin(), picked.rend()};
}

nlohmann::json build_chat_messages(const Config& config, const std::deque<ChatTurn>& history,
                                   std::string_view user_text) {
    nlohmann::json messages = nlohmann::json::array();
    messages.push_back(message("system", system_head(config)));
    for (const ChatTurn* turn : history_that_fits(history)) {
        messages.push_back(message("user", turn->question));
        messages.push_back(message("assistant", turn->answer));
    }
    // The new text comes last, as the message to answer, and doesn't count towards the history
    // limit.
    messages.push_back(message("user", user_text));
    return chat_request_body(messages, config.chat.max_tokens, kConversationTemperature);
}

std::string archive_context_lines(const std::vector<StoredDocument>& documents, const std::vector<Note>& notes) {
    std::vector<std::string> lines;
    for (const StoredDocument& d : documents) {
        std::vector<std::string> parts;
        // Without a type the file name takes its place, so the line still says what the document
        // is. A document with neither type nor sender reads "[#12] bolletta.pdf · 2026-03-01 · …".
        parts.push_back(blank(d.doc_type) ? d.dest_name : *d.doc_type);
        if (!blank(d.sender)) parts.push_back(*d.sender);
        if (d.doc_date) parts.push_back(*d.doc_date);
        // The whole path, which the answer repeats: a name alone may be that of another folder.
        const std::string folder = whole_folder_text(d.path.parent_path());
        // The format is chosen at run time, so the compiler can't check it: both languages need
        // the same placeholders, or fmt throws when the line is built.
        if (!folder.empty()) parts.push_back(fmt::format(fmt::runtime(pick("cartella «{}»", "folder “{}”")), folder));
        std::string line = fmt::format("[#{}] {}", d.id, fmt::join(parts, " · "));
        // A blank summary is left out together with its dash. The cut keeps one long summary from
        // filling the prompt.
        if (!trim_unicode(d.summary).empty()) line += " — " + truncate_with_ellipsis(d.summary, 240);
        lines.push_back(std::move(line));
    }
    for (const Note& n : notes) {
        // Notes carry no "[#…]" number, so the model has nothing to cite them by; their text is
        // given directly.
        lines.push_back(fmt::format(fmt::runtime(pick("Nota del {}: {}", "Note from {}: {}")), short_date(n.created_at),
                                    truncate_with_ellipsis(n.text, 300)));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

nlohmann::json archive_answer_body(const Config& config, const std::vector<StoredDocument>& documents,
                                   const std::vector<Note>& notes, std::string_view question) {
    // The context goes into the system message and the user message holds just the question, so
    // the found documents aren't presented as the user's own words.
    const std::string system = fmt::format("{}\n\n{}\n\n{}", system_head(config), kArchiveRules.pick(),
                                           archive_context_lines(documents, notes));
    nlohmann::json messages = nlohmann::json::array({message("system", system), message("user", question)});
    // Half the temperature of the conversation, so the answer varies less around the documents
    // listed.
    return chat_request_body(messages, config.chat.max_tokens, kArchiveTemperature);
}

}  // namespace norvik::chat
