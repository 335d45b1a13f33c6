/*
 * Supplies the chat's fixed sentences and the requests for help with writing. One part turns a
 * model result, or the lack of a model, into something the pet can say, in the UI language of the
 * moment. The other builds a writing request: a persona of its own, a task chosen by the kind of
 * request, and the user's text as the message. The kind also sets the temperature and, through
 * writing_hint, the example shown to the user.
 */
#include "chat/conversation/chat_replies.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "chat/write/writing_help.h"
#include "core/gb_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "llm/model_files.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

// Shared by brain_error_reply and brain_missing_reply, so a missing model is announced in the same
// words on both paths.
constexpr BiText kMissingBrain{"Mi manca ancora il cervello: lo sto scaricando.",
                               "I don't have my brain yet: I'm downloading it."};

// Stands in for the chat persona in writing requests, where the answer should be just the
// requested text. The placeholder rule agrees with the mail task below, which asks for a signature
// in square brackets.
constexpr BiText kWritingPersona{
    "Sei l'assistente di scrittura di Norvik. Rispondi solo con il testo richiesto, pronto da copiare: niente "
    "introduzioni, niente commenti dopo, niente markdown né emoji. Non inventare nomi, date, importi, indirizzi o "
    "fatti che l'utente non ha dato: dove servono lascia un segnaposto tra parentesi quadre, per esempio [data].",
    "You are Norvik's writing assistant. Answer only with the requested text, ready to copy: no introductions, no "
    "comments afterwards, no markdown or emoji. Don't make up names, dates, amounts, addresses or facts the user "
    "didn't give: where they're needed leave a placeholder in square brackets, for example [date]."};

// Italian style on the left, as it appears in WritingRequest::target; English wording for the
// prompt on the right. The match is on the whole string, so a changed left side is no longer found
// and english_style returns the Italian as it came.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kStyles{{
    {"più formale", "more formal"},
    {"più cortese", "more polite"},
    {"più gentile", "kinder"},
    {"più breve e conciso", "shorter and more concise"},
    {"più informale e amichevole", "more informal and friendly"},
    {"più professionale", "more professional"},
    {"più chiaro", "clearer"},
    {"più semplice", "simpler"},
    {"più deciso", "firmer"},
    {"più diplomatico", "more diplomatic"},
    {"più chiaro e scorrevole", "clearer and smoother"},
    {"più lungo e dettagliato", "longer and more detailed"},
}};

// The instructions follow the UI language, but the language of the result depends on the kind:
// composing follows the language the user writes in, proofreading and rewriting keep that of the
// text, a summary comes in the UI language, and a translation in the target.
std::string task_prompt(const WritingRequest& r) {
    using K = WritingRequest::Kind;
    switch (r.kind) {
    case K::ComposeMail:
        return std::string(pick(
            "Scrivi la mail che l'utente chiede, nella lingua in cui scrive l'utente: prima riga «Oggetto: …» (in "
            "inglese «Subject: …»), poi saluto, corpo breve e chiaro (3-6 frasi), chiusura cordiale e firma [Nome]. "
            "Tono adatto al destinatario, sobrio.",
            "Write the email the user asks for, in the language the user writes in: first line “Subject: …” (in "
            "Italian “Oggetto: …”), then a greeting, a short and clear body (3-6 sentences), a friendly closing and "
            "the signature [Name]. A sober tone that suits the recipient."));
    case K::ComposeMessage:
        return std::string(pick("Scrivi il messaggio che l'utente chiede, nella lingua in cui scrive l'utente: breve "
                                "(1-4 frasi), naturale, con il tono adatto al destinatario. Niente oggetto né firma.",
                                "Write the message the user asks for, in the language the user writes in: short (1-4 "
                                "sentences), natural, with a tone that suits the recipient. No subject or signature."));
    case K::Proofread:
        return std::string(pick("Correggi ortografia, grammatica e punteggiatura del testo dell'utente senza cambiarne "
                                "il senso, il tono né la lingua. Rispondi solo con il testo corretto; se è già "
                                "corretto, ripetilo uguale.",
                                "Fix the spelling, grammar and punctuation of the user's text without changing its "
                                "meaning, tone or language. Answer only with the corrected text; if it's already "
                                "correct, repeat it unchanged."));
    case K::Rewrite:
        // Tests the language instead of using pick because the argument changes too: the Italian
        // sentence takes the target as it is, the English one needs it through english_style. "più
        // cortese" gives "in modo più cortese" or "so it is more polite".
        if (current_language() == Language::it) {
            return fmt::format("Riscrivi il testo dell'utente in modo {}, mantenendo il senso, le informazioni e la "
                               "lingua originale. Rispondi solo con il testo riscritto.",
                               r.target);
        }
        return fmt::format("Rewrite the user's text so it is {}, keeping the meaning, the information and the "
                           "original language. Answer only with the rewritten text.",
                           english_style(r.target));
    case K::Summary:
        // Unlike the other tasks on a given text, this one changes its language: a German text is
        // summarized in Italian or in English, according to the UI.
        return std::string(pick("Riassumi in italiano il testo dell'utente in 3-5 frasi brevi, con le informazioni "
                                "importanti: chi, cosa, date, importi, cose da fare. Niente elenchi.",
                                "Summarize the user's text in English in 3-5 short sentences, with the important "
                                "information: who, what, dates, amounts, things to do. No lists."));
    case K::Translate:
        // Both sentences must keep exactly one placeholder: the format is picked at run time, so a
        // mismatch would show up as an exception and not as a compile error.
        return fmt::format(fmt::runtime(pick("Traduci in {} il testo dell'utente, fedelmente e con naturalezza. "
                                             "Rispondi solo con la traduzione.",
                                             "Translate the user's text into {}, faithfully and naturally. Answer "
                                             "only with the translation.")),
                           translation_language(r.target));
    }
    // Reached only by a value outside the cases above. Without a default label, compilers that
    // check enum switches can warn when a new kind has no prompt.
    return {};
}

// The closer the result must stay to the given text, the lower the value: 0.2 for proofreading and
// translating, 0.4 for rewriting and summarizing, 0.6 for composing.
float writing_temperature(WritingRequest::Kind kind) {
    using K = WritingRequest::Kind;
    switch (kind) {
    case K::ComposeMail:
    case K::ComposeMessage: return 0.6f;
    case K::Proofread:
    case K::Translate: return 0.2f;
    case K::Rewrite:
    case K::Summary: return 0.4f;
    }
    return 0.4f;
}

}  // namespace

// Turns the outcome of a model call into the chat's reply. A failure also carries a sentence meant
// for the user, but as the error value, so the caller can show it and still tell it from a real
// answer.
Reply brain_error_reply(const std::expected<std::string, LlmError>& result) {
    if (result) {
        const std::string_view t = trim_unicode(*result);
        // A call that succeeded with nothing but white space counts as a failure, so the chat
        // doesn't show an empty bubble. The trimmed view points into result, hence the copy.
        if (!t.empty()) return std::string(t);
        return std::unexpected(std::string(pick("Non mi viene niente da dire: prova a chiedermelo in un altro modo.",
                                                "Nothing comes to mind: try asking me another way.")));
    }
    // The technical details go to the log; the user gets one of the general sentences below.
    log::get("norvik_lib::chat")->error("chat: {}", result.error().display());
    switch (result.error().kind) {
    case LlmError::Kind::ModelMissing: return std::unexpected(std::string(kMissingBrain.pick()));
    case LlmError::Kind::Start:
        return std::unexpected(std::string(pick("Il mio cervello non vuole accendersi: riprova tra poco.",
                                                "My brain won't switch on: try again in a moment.")));
    case LlmError::Kind::Timeout:
        return std::unexpected(std::string(pick("Mi sono bloccata a metà pensiero: riprova tra poco.",
                                                "I got stuck mid-thought: try again in a moment.")));
    case LlmError::Kind::Io:
        return std::unexpected(std::string(pick("Non riesco a usare il mio cervello: c'è un problema col disco.",
                                                "I can't use my brain: there's a problem with the disk.")));
    // These share the general sentence after the switch. A context overflow is an Http error as
    // well, so a caller that wants to handle it differently has to ask is_context_overflow before
    // coming here.
    case LlmError::Kind::Http:
    case LlmError::Kind::Json: break;
    }
    return std::unexpected(std::string(lost_thread_text()));
}

std::string_view lost_thread_text() {
    return pick("Ho perso il filo: riprova tra poco.", "I lost my train of thought: try again in a moment.");
}

std::string brain_missing_reply(std::uint64_t total_ram, bool allow_low_ram) {
    // Memory is checked first because the other sentence says a download is in progress, which
    // would mislead on a computer where the model is held back. The refusal names the settings
    // page where the user can decide otherwise.
    if (!memory_allows_model(total_ram, allow_low_ram)) {
        return fmt::format(fmt::runtime(pick("Questo computer ha {} di memoria: il mio cervello lo rallenterebbe "
                                             "troppo, quindi non riordino. Se vuoi provare lo stesso: Impostazioni, "
                                             "Modello.",
                                             "This computer has {} of memory: my brain would slow it down too much, "
                                             "so I'm not tidying up. If you want to try anyway: Settings, Model.")),
                           format_gb(total_ram));
    }
    return std::string(kMissingBrain.pick());
}

// The two texts match in meaning, not word for word: the Italian one shows VAT at 22% and a
// translation into English, the English one VAT at 20% and a translation into Italian. Examples
// added here should be requests the chat understands in that language.
std::string_view chat_help_text() {
    return pick(
        "Qualche esempio di cosa puoi chiedermi qui. Ritrovare documenti e file: «dove ho messo la fattura di "
        "gennaio?», «trova il contratto nel computer». Promemoria e note: «ricordami domani alle 9 di chiamare "
        "Brenzi», «nota: codice cancello 7093». Spese: «quanto ho speso di luce nel 2026?». Conti e date: «iva 22% su "
        "1000», «il 15% di 240», «quanti giorni mancano al 15 novembre?», «30 giorni lavorativi da oggi». Testi: "
        "«scrivi una mail a Brenzi per spostare la riunione», «correggi: …», «traduci in inglese: …». Documenti e "
        "immagini: trascinali qui sulla barra e chiedimi di riassumerli, tradurli o leggerne il testo. "
        "Concentrazione: «concentrazione 25 minuti».",
        "A few examples of what you can ask me here. Finding documents and files: “where did I put the January "
        "invoice?”, “find the contract on the computer”. Reminders and notes: “remind me tomorrow at 9 to call "
        "Brenzi”, “note: gate code 7093”. Spending: “how much did I spend on electricity in 2026?”. Sums and dates: "
        "“vat 20% on 1000”, “15% of 240”, “how many days until November 15?”, “30 working days from today”. Texts: "
        "“write an email to Brenzi to move the meeting”, “proofread: …”, “translate into Italian: …”. Documents and "
        "images: drag them here onto the bar and ask me to summarize them, translate them or read their text. Focus: "
        "“focus 25 minutes”.");
}

std::string_view cancelled_answer_text() { return pick("Va bene, lascio perdere.", "All right, never mind."); }

std::string_view stopped_reading_text() { return pick("Va bene, smetto di leggere.", "All right, I'll stop reading."); }

// Recognizes the error by its text, so it depends on how the message is worded: it must begin with
// "400" and contain "context" in lower case. A 400 for another reason, or another status that
// mentions the context, gives false.
bool is_context_overflow(const LlmError& error) {
    return error.kind == LlmError::Kind::Http && error.text.starts_with("400") &&
           error.text.find("context") != std::string::npos;
}

// Sends no earlier exchanges and none of the chat's persona or facts, so the result depends on the
// task and the given text. The text goes out whole: shortening has to happen before this call.
nlohmann::json writing_request_body(const WritingRequest& request, std::string_view text,
                                    std::uint32_t configured_tokens) {
    const std::string system = fmt::format("{}\n\n{}", kWritingPersona.pick(), task_prompt(request));
    nlohmann::json messages = nlohmann::json::array(
        {nlohmann::json{{"role", "system"}, {"content", system}}, nlohmann::json{{"role", "user"}, {"content", text}}});
    // The chat setting can raise the limit but not bring it below 700, because a mail or a
    // corrected text needs more room than a short chat answer: 300 becomes 700, 1200 stays 1200.
    return chat_request_body(messages, std::max<std::uint32_t>(configured_tokens, 700),
                             writing_temperature(request.kind));
}

// Shows how to phrase a request of this kind. Composing asks for a recipient and a purpose; the
// other kinds work on existing text, so they ask for it after a colon.
std::string_view writing_hint(WritingRequest::Kind kind) {
    using K = WritingRequest::Kind;
    switch (kind) {
    case K::ComposeMail:
    case K::ComposeMessage:
        return pick("Dimmi a chi e per cosa: per esempio «scrivi una mail a Brenzi per spostare la riunione a lunedì».",
                    "Tell me who to and what about: for example “write an email to Brenzi to move the meeting to "
                    "Monday”.");
    case K::Proofread:
        return pick("Incollami il testo dopo i due punti: «correggi: …».", "Paste the text after a colon: “proofread: …”.");
    case K::Rewrite:
        return pick("Incollami il testo dopo i due punti: «riformula in tono formale: …».",
                    "Paste the text after a colon: “rephrase in a formal tone: …”.");
    case K::Summary:
        return pick("Incollami il testo dopo i due punti: «riassumi: …». Un documento invece trascinalo qui sulla barra.",
                    "Paste the text after a colon: “summarize: …”. A document, instead, drag it here onto the bar.");
    case K::Translate:
        return pick("Incollami il testo dopo i due punti: «traduci in inglese: …».",
                    "Paste the text after a colon: “translate into Italian: …”.");
    }
    return {};
}

// The figure is written into both sentences, so it must be changed by hand along with the limit
// used to cut the text.
std::string_view long_text_note() {
    return pick("Il testo era lungo: ho lavorato sui primi 4000 caratteri.",
                "The text was long: I worked on the first 4000 characters.");
}

// Looks for an exact match, so different capitals or extra spaces are not found. An unknown style
// is returned unchanged, which leaves an Italian phrase in the English prompt but keeps the user's
// wish. In that case the view is the caller's own argument and lives only as long as it does.
std::string_view english_style(std::string_view italian) {
    for (const auto& [it, en] : kStyles) {
        if (it == italian) return en;
    }
    return italian;
}

}  // namespace norvik::chat
