/*
 * Turns stored documents, notes and reminders into result cards and into spoken-style sentences,
 * in Italian or English. The card functions fill a search::Hit with a title, a detail line and a
 * date; archive_fixed_summary builds a whole answer from fixed phrases, using document_label,
 * short_date and truncate_with_ellipsis. The language is asked for on each call, so nothing here
 * keeps state.
 */
#include "chat/conversation/archive_cards.h"

#include <array>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chat/cite/cite_filter.h"
#include "core/folder_texts.h"
#include "core/language.h"
#include "core/local_date.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

constexpr std::array<std::string_view, 12> kShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// True for a UTF-8 continuation byte, whose top two bits are 10.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The pattern depends on the language, so fmt checks it at run time, not at build time, and throws
// if it does not fit. Both translations need placeholders that match the same arguments in the
// same order.
std::string fill1(std::string_view pattern, std::string_view a) { return fmt::format(fmt::runtime(pattern), a); }

}  // namespace

std::string short_date(std::string_view text) {
    // Keeps the date part of a longer timestamp: "2024-03-05T10:20" gives "2024-03-05", then "5/3"
    // in Italian or "5 Mar" in English. If byte 10 continues a character, cutting there would
    // split it, so the whole text is kept. Text that is no date comes back as taken, without an
    // error.
    const std::string_view taken =
        text.size() >= 10 && !(text.size() > 10 && continues_character(text[10])) ? text.substr(0, 10) : text;
    const auto date = parse_iso_date(taken);
    if (!date) return std::string(taken);
    const unsigned day = static_cast<unsigned>(date->day());
    const unsigned month = static_cast<unsigned>(date->month());
    if (current_language() == Language::it) return fmt::format("{}/{}", day, month);
    return fmt::format("{} {}", day, kShortMonths[month - 1]);
}

search::Hit document_card(const StoredDocument& d) {
    // Missing parts are left out before joining, so the detail line gets no stray separator; a
    // sender made of white space counts as missing.
    std::vector<std::string> parts;
    const std::string folder = search::folder_label(d.path.parent_path());
    if (!folder.empty()) parts.push_back(folder);
    if (d.sender && !trim_unicode(*d.sender).empty()) parts.push_back(*d.sender);
    if (d.other_machine) parts.emplace_back(pick("su un altro computer", "on another computer"));
    return search::Hit{search::HitKind::Document, d.id, d.dest_name, fmt::format("{}", fmt::join(parts, " · ")),
                       d.doc_date};
}

std::string document_label(const StoredDocument& d) {
    // Said, not shown: only the whole path tells the Desktop's "Documenti"
    // from the user's own.
    const std::string folder = whole_folder_text(d.path.parent_path());
    // A path without a folder text gets the name alone, so the sentence does not end in an empty
    // pair of quotes.
    if (folder.empty()) return fill1(pick("«{}»", "“{}”"), d.dest_name);
    return fmt::format(fmt::runtime(pick("«{}», nella cartella «{}»", "“{}” in the folder “{}”")), d.dest_name, folder);
}

// The date is the day handed in by the caller, and the title is the note's text cut to 160
// characters plus the ellipsis.
search::Hit note_card(std::int64_t id, std::string_view text, std::string_view today) {
    return search::Hit{search::HitKind::Note, id, truncate_with_ellipsis(text, 160), std::string(pick("Nota", "Note")),
                   std::string(today)};
}

// The detail line carries the wording of the due time, while the date field gets the due day in
// ISO form.
search::Hit reminder_card(std::int64_t id, const ReminderRequest& request) {
    return search::Hit{search::HitKind::Reminder, id, request.text,
                   fmt::format("{} · {}", pick("Scadenza", "Reminder"), reminder_when_text(request)),
                   iso_date(request.date)};
}

std::string archive_fixed_summary(const std::vector<StoredDocument>& documents, const std::vector<Note>& notes) {
    std::vector<std::string> sentences;
    if (documents.size() == 1) {
        sentences.push_back(fill1(pick("Ho trovato {}.", "I found {}."), document_label(documents.front())));
    } else if (documents.size() > 1) {
        // The first document is named as the best match without any comparison here, so the caller
        // must pass the list with the best one in front.
        sentences.push_back(fmt::format(fmt::runtime(pick("Ho trovato {} documenti: il più adatto è {}.",
                                                          "I found {} documents: the best match is {}.")),
                                        documents.size(), document_label(documents.front())));
    }
    if (notes.size() == 1) {
        sentences.push_back(fmt::format(fmt::runtime(pick("Ho una nota del {}: «{}».", "I have a note from {}: “{}”.")),
                                        short_date(notes.front().created_at),
                                        truncate_with_ellipsis(notes.front().text, 200)));
    } else if (notes.size() > 1) {
        // Every note is quoted, so the sentence grows with the list; the limit per note is
        // therefore 120 characters here against 200 for a single one.
        std::vector<std::string> items;
        for (const Note& n : notes) {
            items.push_back(fmt::format(fmt::runtime(pick("del {} «{}»", "from {} “{}”")), short_date(n.created_at),
                                        truncate_with_ellipsis(n.text, 120)));
        }
        sentences.push_back(fmt::format(fmt::runtime(pick("Ho {} note: {}.", "I have {} notes: {}.")), notes.size(),
                                        fmt::join(items, "; ")));
    }
    return fmt::format("{}", fmt::join(sentences, " "));
}

}  // namespace norvik::chat
