/*
 * Builds the sentences that sum up a pending batch: its problems, its duplicates, the files left
 * unread after a stop, and files lying in a cloud folder. Each batch function only reads the batch
 * and returns nothing when it has nothing to say, so they can be called in any order. The wording
 * narrows with the count: a single case gets its own details, several get a number. Both languages
 * go through pick, and fill puts the values into the chosen text.
 */
#include "organizer/summary_lines.h"

#include <array>
#include <chrono>

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::organizer {
namespace {

// Indexed by month number minus one, so the entries must stay in calendar order.
constexpr std::array<BiText, 12> kMonths{{
    {"gennaio", "January"}, {"febbraio", "February"}, {"marzo", "March"},     {"aprile", "April"},
    {"maggio", "May"},      {"giugno", "June"},       {"luglio", "July"},     {"agosto", "August"},
    {"settembre", "September"}, {"ottobre", "October"}, {"novembre", "November"}, {"dicembre", "December"},
}};

// problem_line relies on there being just these two statuses: once it has ruled out llm_failed, it
// words the item as no_text. A status added here needs its own sentence there.
bool is_problem(const BatchItem& item) {
    return item.status == ItemStatus::no_text || item.status == ItemStatus::llm_failed;
}

// "5 marzo" from the first ten bytes of a stored time, when they are a date.
std::optional<std::string> day_and_month(std::string_view organized_at) {
    // Must come before the fixed positions below are read; whatever follows the tenth byte is
    // ignored.
    if (organized_at.size() < 10) return std::nullopt;
    const std::string_view head = organized_at.substr(0, 10);
    if (head.size() != 10 || head[4] != '-' || head[7] != '-') return std::nullopt;
    unsigned values[3] = {};
    const std::string_view parts[3] = {head.substr(0, 4), head.substr(5, 2), head.substr(8, 2)};
    for (int k = 0; k < 3; ++k) {
        for (char c : parts[k]) {
            // Signs and spaces are refused too. With at most four digits per part, the sum below
            // cannot overflow.
            if (c < '0' || c > '9') return std::nullopt;
            values[k] = values[k] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(values[0])}, std::chrono::month{values[1]},
                                           std::chrono::day{values[2]}};
    // Refuses dates such as month 13 or 30 February, and also keeps the index into kMonths within
    // 0 to 11.
    if (!date.ok()) return std::nullopt;
    // The number drops its leading zero: "2024-03-05T10:00" gives 5 and kMonths[2], so "5 marzo"
    // or "5 March".
    return std::to_string(values[2]) + " " + std::string(kMonths[values[1] - 1].pick());
}

}  // namespace

std::optional<std::string> problem_line(const PendingBatch& batch) {
    // Pointers into batch.items, valid because the batch is not changed during the call.
    std::vector<const BatchItem*> problems;
    for (const auto& item : batch.items) {
        if (is_problem(item)) problems.push_back(&item);
    }
    const std::size_t p = problems.size();
    const std::size_t r = batch.rejected.size();
    if (p == 0 && r == 0) return std::nullopt;
    // A rejected file brings its own reason, which is quoted as it stands.
    if (p == 0 && r == 1) {
        return fill(pick("Ecco cosa propongo. {}: {}", "Here's what I suggest. {}: {}"),
                    {batch.rejected[0].name, batch.rejected[0].reason});
    }
    if (p == 1 && r == 0) {
        const BatchItem& item = *problems[0];
        if (item.status == ItemStatus::llm_failed) {
            return fill(pick("Ecco cosa propongo. {}: il mio cervello non è riuscito a leggerlo, l'ho segnato da verificare.",
                             "Here's what I suggest. {}: my brain couldn't read it, so I marked it to check."),
                        {item.original_name});
        }
        // Reached only for no_text: a scan that failed with an error is told apart from a file
        // where no text was found.
        if (item.ocr_error) {
            return fill(pick("Ecco cosa propongo. {}: non sono riuscita a leggere la scansione ({}), l'ho segnato da "
                             "verificare.",
                             "Here's what I suggest. {}: I couldn't read the scan ({}), so I marked it to check."),
                        {item.original_name, *item.ocr_error});
        }
        return fill(pick("Ecco cosa propongo. {}: non trovo testo (forse è una scansione), l'ho segnato da verificare.",
                         "Here's what I suggest. {}: I can't find any text (maybe it's a scan), so I marked it to "
                         "check."),
                    {item.original_name});
    }
    // At least two files here, counting both kinds: one problem and one rejection give 2, so the
    // plural always fits.
    return fill(pick("Ecco cosa propongo, ma {} file hanno un problema: guarda l'anteprima.",
                     "Here's what I suggest, but {} files have a problem: check the preview."),
                {std::to_string(p + r)});
}

std::optional<std::string> duplicates_line(const PendingBatch& batch) {
    std::vector<const DuplicateOf*> copies;
    for (const auto& item : batch.items) {
        if (item.duplicate_of) copies.push_back(&*item.duplicate_of);
    }
    if (copies.empty()) return std::nullopt;
    if (copies.size() >= 2) {
        return fill(pick("{} file li avevo già riordinati: li ho lasciati fuori.",
                         "I had already tidied up {} of these files: I left them out."),
                    {std::to_string(copies.size())});
    }
    const DuplicateOf& d = *copies[0];
    // Without a document_id there is no earlier tidy-up to cite, so the date and place are not
    // used.
    if (!d.document_id) {
        return std::string(pick("Due file sono uguali: uno l'ho lasciato fuori.", "Two files are identical: I left one out."));
    }
    // A stored time that does not begin with a valid date falls through to the sentence without a
    // day.
    if (const auto day = day_and_month(d.organized_at)) {
        return fill(pick("Questo l'avevo già riordinato il {} ({}): l'ho lasciato fuori.",
                         "I had already tidied this one up on {} ({}): I left it out."),
                    {*day, d.where_label});
    }
    return fill(pick("Questo l'avevo già riordinato ({}): l'ho lasciato fuori.",
                     "I had already tidied this one up ({}): I left it out."),
                {d.where_label});
}

std::optional<std::string> stop_line(const PendingBatch& batch) {
    if (batch.not_read == 0) return std::nullopt;
    if (batch.not_read == 1) {
        return std::string(pick("Ho smesso di leggere: ecco i file già letti. Uno non l'ho letto e resta dov'è.",
                                "I stopped reading: here are the files I'd already read. I didn't read one, and it "
                                "stays where it is."));
    }
    return fill(pick("Ho smesso di leggere: ecco i file già letti. Altri {} non li ho letti e restano dove sono.",
                     "I stopped reading: here are the files I'd already read. I didn't read {} others, and they stay "
                     "where they are."),
                {std::to_string(batch.not_read)});
}

// Compares whole path components in lower case, split at either slash, so a name that merely
// contains "onedrive" does not match. The component nearest the start of the path that matches
// decides.
std::optional<std::string> cloud_of(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    // The bound includes size() so that an empty path or a trailing slash yields a last empty
    // piece; the step past the separator then ends the loop.
    while (i <= path.size()) {
        std::size_t end = i;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        pieces.push_back(to_lower_unicode(path.substr(i, end - i)));
        i = end + 1;
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k];
        const std::string_view before = k > 0 ? std::string_view(pieces[k - 1]) : std::string_view();
        if (piece == "onedrive" || piece.starts_with("onedrive - ") || piece.starts_with("onedrive-")) return "OneDrive";
        if (piece == "iclouddrive") return "iCloud Drive";
        // "Mobile Documents" counts only directly under "Library", since a folder elsewhere may
        // bear that name.
        if (before == "library" && piece == "mobile documents") return "iCloud Drive";
        if (before == "cloudstorage" && piece.starts_with("icloud")) return "iCloud Drive";
    }
    return std::nullopt;
}

// The first item found in a cloud folder supplies the name, and the items after it are not looked
// at.
std::optional<std::string> cloud_warning(const PendingBatch& batch) {
    for (const auto& item : batch.items) {
        if (const auto cloud = cloud_of(item.source_path)) {
            return fill(pick("Alcuni file sono in {}: spostandoli verranno rimossi anche dal cloud.",
                             "Some files are in {}: moving them also removes them from the cloud."),
                        {*cloud});
        }
    }
    return std::nullopt;
}

}  // namespace norvik::organizer
