#pragma once
// How the chat names what it found in the archive and what it created: the
// cards of documents, notes and reminders, the short spoken dates, and the
// fixed sentences that answer an archive search without the model.
#include <string>
#include <string_view>
#include <vector>

#include "search/hit.h"
#include "chat/intent/reminder_request.h"
#include "store/records.h"

namespace norvik::chat {

// "5/3" in Italian, "5 Mar" in English, from the first ten bytes of a stored
// date or timestamp; what cannot be read comes back as it was.
std::string short_date(std::string_view text);

// Title the tidied name; detail the folder label, the sender and "su un altro
// computer" when it applies, joined by " · "; the document date.
search::Hit document_card(const StoredDocument& document);

// "«bolletta.pdf», nella cartella «/home/anna/Fatture/2026»" / "“bolletta.pdf” in the folder
// “/home/anna/Fatture/2026”": the folder by its whole path.
std::string document_label(const StoredDocument& document);

// The card of a note the chat just saved: its text cut to 160 characters.
search::Hit note_card(std::int64_t id, std::string_view text, std::string_view today);

// The card of a reminder the chat just saved: "Scadenza · martedì 14 ottobre alle 9:00".
search::Hit reminder_card(std::int64_t id, const ReminderRequest& request);

// The answer to an archive search made without the model: the documents kept
// and the notes found, two sentences joined by one space (either may be absent).
std::string archive_fixed_summary(const std::vector<StoredDocument>& documents, const std::vector<Note>& notes);

}  // namespace norvik::chat
