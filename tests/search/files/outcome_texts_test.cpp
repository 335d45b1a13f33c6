/*
 * Checks the exact sentences made from the result of a file search, in Italian and English: the
 * full answer, the short notes on why it stopped or how much it read, and the row for one hit. A
 * helper builds each result from plain counters, and the text functions' output is compared with
 * literal strings. The language is shared state set by a LanguageOverride object, so the override
 * has to exist before the text function is called.
 */
#include <gtest/gtest.h>

#include "core/language.h"
#include "search/files/outcome_texts.h"

namespace norvik::search {
namespace {

// The hits are identical copies, so only their number matters, and the name shows up only in the
// one-hit answer. The counters are independent of the hits: 30 hits with nothing looked at is a
// valid input here.
WalkOutcome outcome(std::size_t hits, std::optional<SearchStop> stop, std::uint32_t looked = 0, std::uint32_t read = 0,
                    std::uint32_t unread = 0) {
    WalkOutcome o;
    // The last field is the text-match mark; the FileHitDetail test shows what true adds to the
    // row.
    for (std::size_t i = 0; i < hits; ++i) o.hits.push_back({"/x/bolletta.pdf", "bolletta.pdf", std::nullopt, 1, false});
    o.stop = stop;
    o.looked_at = looked;
    o.read = read;
    o.unread = unread;
    return o;
}

TEST(FileSearchAnswer, ItalianAndEnglish) {
    struct Case {
        WalkOutcome o;
        const char* it;
        const char* en;
    };
    // One hit is named, several are counted. Unread files (90) bring in the sentence about the 40
    // that were read, while the 500 looked at stay unsaid because nothing stopped the search.
    // Counts are grouped by language: 12345 gives 12.345 or 12,345. Stopping at the result limit
    // adds nothing to this answer, and a cancelled search says so first.
    for (const auto& c : std::initializer_list<Case>{
             {outcome(1, std::nullopt), "Ho trovato un file: «bolletta.pdf».", "I found a file: \u201Cbolletta.pdf\u201D."},
             {outcome(12, std::nullopt), "Ho trovato 12 file: eccoli.", "I found 12 files: here they are."},
             {outcome(0, std::nullopt), "Nelle cartelle che guardo non trovo niente con quel nome.",
              "In the folders I look at I can't find anything with that name."},
             {outcome(0, std::nullopt, 500, 40, 90),
              "Nelle cartelle che guardo non trovo niente con quel nome o con quelle parole dentro. Dentro i file ho guardato "
              "solo i 40 più recenti, e solo le prime pagine.",
              "In the folders I look at I can't find anything with that name or with those words inside. Inside the files I "
              "only looked at the 40 most recent ones, and only their first pages."},
             {outcome(0, SearchStop::TimeLimit, 12345),
              "Nelle cartelle che guardo non trovo niente con quel nome. Mi sono fermata per il limite di tempo dopo 12.345 "
              "file: aggiungi una parola o una cartella più precisa.",
              "In the folders I look at I can't find anything with that name. I stopped at the time limit after 12,345 files: "
              "add a word or a more specific folder."},
             {outcome(30, SearchStop::ResultLimit), "Ho trovato 30 file: eccoli.", "I found 30 files: here they are."},
             {outcome(2, SearchStop::Cancelled), "Ho interrotto la ricerca. Ho trovato 2 file: eccoli.",
              "I stopped the search. I found 2 files: here they are."},
             {outcome(0, SearchStop::Cancelled), "Ho interrotto la ricerca prima di trovare qualcosa.",
              "I stopped the search before finding anything."},
             {outcome(0, SearchStop::Unresponsive),
              "Nelle cartelle che guardo non trovo niente con quel nome. Una cartella non risponde (forse un disco di rete o "
              "scollegato): mi sono fermata lì.",
              "In the folders I look at I can't find anything with that name. A folder isn't responding (maybe a network or "
              "disconnected disk): I stopped there."},
         }) {
        {
            // The inner block ends the Italian override before the English one is made for the
            // same case.
            LanguageOverride it(Language::it);
            EXPECT_EQ(file_search_answer(c.o), c.it);
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(file_search_answer(c.o), c.en);
    }
}

TEST(FileSearchNotes, StopAndContent) {
    LanguageOverride it(Language::it);
    // The result limit quotes the number of hits, while the file limit and a cancelled search
    // quote the files looked at.
    EXPECT_EQ(file_search_stop_note(outcome(30, SearchStop::ResultLimit)), "Mostro i primi 30 risultati: aggiungi una parola per restringere.");
    EXPECT_EQ(file_search_stop_note(outcome(0, SearchStop::FileLimit, 20000)),
              "Ho guardato 20.000 file e mi sono fermata: aggiungi una parola o una cartella più precisa.");
    EXPECT_EQ(file_search_stop_note(outcome(0, SearchStop::Cancelled, 7)), "Ricerca interrotta: avevo guardato 7 file.");
    EXPECT_EQ(file_search_stop_note(outcome(0, std::nullopt)), std::nullopt);
    // The arguments are files read and files left unread: with none unread there is no note,
    // however many were read.
    EXPECT_EQ(file_search_content_note(40, 0), std::nullopt);
    // One file read takes the singular wording instead of a number.
    EXPECT_EQ(file_search_content_note(1, 3), "Dentro i file ho guardato solo il più recente, e solo le prime pagine.");
    // The Italian override is still alive here; the later one decides the language.
    LanguageOverride en(Language::en);
    EXPECT_EQ(file_search_content_note(1500, 3),
              "Inside the files I only looked at the 1,500 most recent ones, and only their first pages.");
}

TEST(FileHitDetail, FolderTextDateAndTextMark) {
    LanguageOverride it(Language::it);
    const auto year = file_hit_detail({"/home/me/Fatture/2026/a.pdf", "a.pdf", std::nullopt, 1, false}, 3);
    EXPECT_EQ(year.kind, HitKind::File);
    EXPECT_EQ(year.id, 3);
    EXPECT_EQ(year.title, "a.pdf");
    EXPECT_EQ(year.detail, "Fatture/2026");
    EXPECT_EQ(year.date, std::nullopt);
    // The time is midnight UTC on 14 March 2026, which is still the 13th in zones west of it. The
    // checks below therefore accept any day from the 10th to the 19th and fix only the
    // ten-character form.
    const auto text = file_hit_detail({"/home/me/Fatture/b.pdf", "b.pdf", 1773446400, 1, true}, 4);
    EXPECT_EQ(text.detail, "Fatture \u00B7 trovato nel testo");
    ASSERT_TRUE(text.date);
    EXPECT_EQ(text.date->size(), 10u);
    EXPECT_TRUE(text.date->starts_with("2026-03-1"));
    // A bare file name has no folder, so the detail is empty.
    EXPECT_EQ(file_hit_detail({"b.pdf", "b.pdf", std::nullopt, 1, false}, 1).detail, "");
    LanguageOverride en(Language::en);
    EXPECT_EQ(file_hit_detail({"/x/b.pdf", "b.pdf", std::nullopt, 1, true}, 4).detail, "x \u00B7 found in the text");
}

}  // namespace
}  // namespace norvik::search
