/*
 * Builds the model request for a question about the attached document and the note that admits a
 * partial reading. Both cut the text with cut_at_word_boundary, so they agree on what was read as
 * long as the caller gives them the same budget. The task sentence depends on the kind of
 * question, and the excerpt goes into the system message while the user's own words stay in a
 * separate one.
 */
#include "chat/conversation/document_prompt.h"

#include <algorithm>

#include <fmt/format.h>

#include "chat/conversation/chat_prompt.h"
#include "chat/write/writing_help.h"
#include "core/language.h"
#include "core/unicode_text.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

constexpr std::size_t kWordBackBytes = 200;
// Used to estimate pages when the document has no page count of 2 or more to scale from.
constexpr std::size_t kCharsPerPage = 2500;

// The sentences follow the UI language. The Translate text must keep its {} in both languages,
// because the target language is filled in there; fmt::runtime is needed since pick chooses the
// format at run time, which rules out a compile-time check.
std::string task_text(const DocumentQuestion& q) {
    switch (q.kind) {
    case DocumentQuestion::Kind::Summary:
        return std::string(pick("Riassumi il documento in 3-5 frasi brevi: che cos'è, chi lo manda o lo firma, date, "
                                "importi e cose da fare importanti. Niente elenchi.",
                                "Summarize the document in 3-5 short sentences: what it is, who sends or signs it, "
                                "important dates, amounts and things to do. No lists."));
    case DocumentQuestion::Kind::Deadlines:
        return std::string(pick("Elenca le scadenze e le date importanti scritte nel documento, una per frase: la data "
                                "e che cosa scade. Se non ce ne sono dillo. Non inventare date.",
                                "List the deadlines and important dates written in the document, one per sentence: "
                                "the date and what is due. If there are none, say so. Don't make up dates."));
    case DocumentQuestion::Kind::Question:
        return std::string(pick("Rispondi alla domanda usando solo il testo del documento. Se la risposta non c'è, "
                                "dillo chiaramente.",
                                "Answer the question using only the document's text. If the answer isn't there, say "
                                "so clearly."));
    case DocumentQuestion::Kind::Translate:
        return fmt::format(fmt::runtime(pick(
                               "Traduci in {} il testo del documento, fedelmente e senza commenti. Per questa "
                               "risposta il limite di frasi non vale: traduci dall'inizio finché puoi.",
                               "Translate the document's text into {}, faithfully and without comments. For this "
                               "answer the sentence limit doesn't apply: translate from the beginning as far as you "
                               "can.")),
                           translation_language(q.language));
    }
    return {};
}

}  // namespace

std::pair<std::string_view, bool> cut_at_word_boundary(std::string_view text, std::size_t n) {
    // n counts characters, but from here on all positions are bytes: head.size() is where those n
    // characters end. The views returned point into text, so the caller must keep it alive.
    const std::string_view head = utf8_prefix(text, n);
    if (head.size() == text.size()) return {trim_unicode(text), false};
    const std::size_t limit = head.size();
    // The last white space before the limit, found by walking forward once.
    std::optional<std::size_t> last_space;
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t at = i;
        if (is_unicode_white_space(next_char(text, i))) last_space = at;
    }
    // With the limit at byte 5000, a last space at 4990 cuts there, while one at 4700 is more than
    // 200 bytes back and the cut stays at 5000, inside a word. This keeps a long run without
    // spaces from costing much of the excerpt.
    const std::size_t cut = last_space && limit - *last_space <= kWordBackBytes ? *last_space : limit;
    return {trim_unicode(text.substr(0, cut)), true};
}

nlohmann::json document_prompt(const DocumentRequest& r) {
    const auto [excerpt, cut] = cut_at_word_boundary(r.document.text, r.budget);
    std::string notes;
    // The text may be shortened here or may have arrived already truncated; the model is told in
    // both cases, so that it doesn't take the excerpt for the whole document.
    if (cut || r.document.truncated) {
        notes += pick(" (solo l'inizio: il resto non ci sta)", " (only the beginning: the rest doesn't fit)");
    }
    if (r.document.from_image) {
        notes += pick(" (testo letto da un'immagine: può avere qualche errore di lettura)",
                      " (text read from an image: it may have a few reading errors)");
    }
    const std::string label = fmt::format(fmt::runtime(pick("Documento «{}»", "Document “{}”")), r.document.name);
    // The notes follow the label directly and bring their own leading space, so the line reads
    // well with none, one or both of them.
    const std::string system =
        fmt::format("{}\n\n{}{} {}\n\n{}{}:\n\"\"\"\n{}\n\"\"\"", persona_prompt(r.personality),
                    pick("L'utente ti ha dato un documento da leggere. ", "The user gave you a document to read. "),
                    task_text(r.question), language_rule(), label, notes, excerpt);
    nlohmann::json messages = nlohmann::json::array(
        {nlohmann::json{{"role", "system"}, {"content", system}}, nlohmann::json{{"role", "user"}, {"content", r.message}}});
    return chat_request_body(messages, r.max_tokens, 0.3f);
}

std::optional<std::string> document_read_note(const ChatDocument& document, std::size_t budget) {
    const std::size_t chars = utf8_length(document.text);
    const auto [excerpt, cut] = cut_at_word_boundary(document.text, budget);
    (void)excerpt;
    if (!cut && !document.truncated) return std::nullopt;
    // A document that was truncated earlier can still fit the budget, and then the whole stored
    // text counts as read.
    const std::uint64_t read = std::min(budget, chars);
    std::uint64_t pages = 0;
    if (document.pages >= 2 && chars != 0) {
        // Scales the page count by the share read, rounded up: 5000 of 12000 characters in 4 pages
        // give (20000 + 11999) / 12000 = 2. The test for chars != 0 prevents a division by zero.
        pages = (read * document.pages + chars - 1) / chars;
    } else {
        // Also rounded up: 5000 characters give 7499 / 2500 = 2 pages.
        pages = (read + kCharsPerPage - 1) / kCharsPerPage;
    }
    // Zero pages, from an empty truncated document, share the "about one page" sentence with one
    // page.
    if (pages > 1) {
        return fmt::format(fmt::runtime(pick("Ho letto solo l'inizio: circa {} pagine.",
                                             "I only read the beginning: about {} pages.")),
                           pages);
    }
    return std::string(pick("Ho letto solo l'inizio: circa una pagina.", "I only read the beginning: about one page."));
}

std::uint32_t document_answer_tokens(std::uint32_t configured, const DocumentQuestion& question) {
    // These are lower bounds: a setting of 400 becomes 512 for a translation and stays 400 for the
    // other kinds.
    return std::max<std::uint32_t>(configured, question.kind == DocumentQuestion::Kind::Translate ? 512 : 300);
}

}  // namespace norvik::chat
