/*
 * Turns a file hit into the card the chat shows, and a finished walk into its answer and notes.
 * The answer depends on how many hits there are and on whether the walk was cancelled. Only an
 * uncancelled walk without hits gets the stop and content notes joined to its answer; in the other
 * cases they come solely from calling their own functions. Nothing is kept between calls: the
 * texts follow from the arguments and the current language, the dates also from the local time
 * zone.
 */
#include "search/files/outcome_texts.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "core/language.h"
#include "core/money.h"
#include "core/text_util.h"

namespace norvik::search {
namespace {

// The local calendar date of a time, or none outside what the date library takes.
std::optional<std::string> local_date(std::uint64_t seconds) {
    // The count is unsigned and time_t is signed on the usual platforms, so a larger value would
    // turn into another time, often a negative one, in the cast below.
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return std::nullopt;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r gives null when the year doesn't fit its field. Years past 9999 are refused too,
    // which keeps the date at exactly ten characters.
    if (!::localtime_r(&t, &tm) || tm.tm_year + 1900 > 9999) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Joins up to three sentences. With a time limit, 3 files read and 5 unread, it says that no name
// or text matched, then why the walk stopped, then that only the 3 newest files were opened. A
// cancelled walk never gets here, as file_search_answer returns before the call.
std::string nothing_found(const WalkOutcome& o) {
    std::string text = fill(pick("Nelle cartelle che guardo non trovo niente {}.", "In the folders I look at I can't find anything {}."),
                            {o.read > 0 ? pick("con quel nome o con quelle parole dentro", "with that name or with those words inside")
                                        : pick("con quel nome", "with that name")});
    if (const auto stop = file_search_stop_note(o)) text += " " + *stop;
    if (const auto content = file_search_content_note(o.read, o.unread)) text += " " + *content;
    return text;
}

}  // namespace

Hit file_hit_detail(const FileHit& hit, std::int64_t card_id) {
    Hit card;
    card.kind = HitKind::File;
    card.id = card_id;
    card.title = hit.name;
    const std::filesystem::path path(hit.path);
    // The folder comes from the path as the root spells it, while the title above uses the name
    // already made valid text.
    card.detail = folder_label(path.has_parent_path() ? std::optional(path.parent_path()) : std::nullopt);
    if (hit.in_text) card.detail += std::string(" \u00B7 ") + std::string(pick("trovato nel testo", "found in the text"));
    if (hit.modified) card.date = local_date(*hit.modified);
    return card;
}

std::string file_search_answer(const WalkOutcome& o) {
    // Hits kept as bare paths count too: 100 in hits and 20 in more are announced as 120 files.
    const std::size_t h = o.hits.size() + o.more.size();
    std::string found;
    if (h == 1) {
        found = current_language() == Language::it ? fmt::format("Ho trovato un file: \u00AB{}\u00BB.", o.hits.front().name)
                                                   : fmt::format("I found a file: \u201C{}\u201D.", o.hits.front().name);
    } else if (h > 1) {
        found = fill(pick("Ho trovato {} file: eccoli.", "I found {} files: here they are."), {std::to_string(h)});
    }
    // Tested before the empty case, so a cancelled search never claims that nothing exists, only
    // that nothing had turned up yet.
    if (o.stop == SearchStop::Cancelled) {
        if (h > 0) return fill(pick("Ho interrotto la ricerca. {}", "I stopped the search. {}"), {found});
        return std::string(pick("Ho interrotto la ricerca prima di trovare qualcosa.", "I stopped the search before finding anything."));
    }
    return h > 0 ? found : nothing_found(o);
}

std::optional<std::string> file_search_stop_note(const WalkOutcome& o) {
    if (!o.stop) return std::nullopt;
    const std::string looked = group_thousands(o.looked_at);
    switch (*o.stop) {
    case SearchStop::Cancelled:
        return fill(pick("Ricerca interrotta: avevo guardato {} file.", "Search stopped: I had looked at {} files."), {looked});
    case SearchStop::TimeLimit:
        return fill(pick("Mi sono fermata per il limite di tempo dopo {} file: aggiungi una parola o una cartella più precisa.",
                         "I stopped at the time limit after {} files: add a word or a more specific folder."),
                    {looked});
    case SearchStop::FileLimit:
        return fill(pick("Ho guardato {} file e mi sono fermata: aggiungi una parola o una cartella più precisa.",
                         "I looked at {} files and stopped: add a word or a more specific folder."),
                    {looked});
    case SearchStop::ResultLimit:
        // Counts hits alone, without the bare paths in more, unlike the total in the answer.
        return fill(pick("Mostro i primi {} risultati: aggiungi una parola per restringere.",
                         "Showing the first {} results: add a word to narrow it down."),
                    {std::to_string(o.hits.size())});
    case SearchStop::Unresponsive:
        return std::string(pick("Una cartella non risponde (forse un disco di rete o scollegato): mi sono fermata lì.",
                                "A folder isn't responding (maybe a network or disconnected disk): I stopped there."));
    }
    // Every enumerator returns inside the switch; this covers only a value outside the enum.
    return std::nullopt;
}

std::optional<std::string> file_search_content_note(std::uint32_t read, std::uint32_t unread) {
    if (unread == 0) return std::nullopt;
    if (read == 1) {
        return std::string(pick("Dentro i file ho guardato solo il più recente, e solo le prime pagine.",
                                "Inside the files I only looked at the most recent one, and only its first pages."));
    }
    return fill(pick("Dentro i file ho guardato solo i {} più recenti, e solo le prime pagine.",
                     "Inside the files I only looked at the {} most recent ones, and only their first pages."),
                {group_thousands(read)});
}

}  // namespace norvik::search
