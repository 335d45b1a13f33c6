/*
 * Follows a typed question on its way to an SQLite full-text query. query_date_filter takes out
 * the year and month and leaves the useful words, search_stem trims their endings, and
 * fts_and_query or fts_or_query quote and join them. The last test runs such queries on a real
 * in-memory index.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "search/search_words.h"

namespace norvik::search {
namespace {

TEST(QueryDateFilter, WordsYearAndMonth) {
    struct Case {
        const char* text;
        SearchWords out;
    };
    // The first year and the first month win, and later ones are dropped, not kept as words. An
    // ambiguous "mar" is March only beside a year; alone it stays a word. 2150 is not taken as a
    // year, so it remains searchable. Accents and case are folded before duplicates are removed.
    for (const auto& c : std::initializer_list<Case>{
             {"Fatture di marzo 2024", {{"fatture"}, 2024, 3}},
             {"la bolletta della luce del 2023", {{"bolletta", "luce"}, 2023, std::nullopt}},
             {"bills from jan", {{"bills"}, std::nullopt, 1}},
             {"mar 2023", {{}, 2023, 3}},
             {"il mar", {{"mar"}, std::nullopt, std::nullopt}},
             {"may I see the contract", {{"see", "contract"}, std::nullopt, std::nullopt}},
             {"contratto maggio 2019 2020", {{"contratto"}, 2019, 5}},
             {"ricevuta 2150", {{"ricevuta", "2150"}, std::nullopt, std::nullopt}},
             {"L'assicurazione è scaduta", {{"assicurazione", "scaduta"}, std::nullopt, std::nullopt}},
             {"dove ho messo il file?", {{}, std::nullopt, std::nullopt}},
             {"CITTÀ città Citta", {{"citta"}, std::nullopt, std::nullopt}},
             {"in may 2020 e in june", {{}, 2020, 5}},
         }) {
        EXPECT_EQ(query_date_filter(c.text), c.out) << c.text;
    }
    // The second argument lists further words to leave out.
    EXPECT_EQ(query_date_filter("quanto ho speso per la luce", {"speso", "quanto"}).words, (std::vector<std::string>{"luce"}));
}

TEST(SearchStem, PluralsAndFinalVowels) {
    // Only lower-case endings are trimmed, so callers must lower the word first. Short "luce" and
    // the double s of "class" stay whole.
    const std::pair<const char*, const char*> cases[] = {
        {"fatture", "fattur"}, {"bollette", "bollett"}, {"prices", "pric"}, {"bills", "bill"}, {"class", "class"},
        {"luce", "luce"},      {"CASE", "CASE"},        {"città", "città"}, {"ALTRO", "ALTRO"}, {"", ""},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(search_stem(word), stem) << word;
}

TEST(FtsQueries, TermsJoinedAndBounded) {
    // The star asks for a prefix match, so "fattur"* finds both fattura and fatture; "luce" has
    // none and matches only the whole word.
    EXPECT_EQ(fts_and_query({"fatture"}), R"("fattur"*)");
    EXPECT_EQ(fts_and_query({"bolletta", "luce"}), R"("bollett"* AND "luce")");
    EXPECT_EQ(fts_and_query({"bills"}), R"("bill"*)");
    EXPECT_EQ(fts_and_query({}), "");
    EXPECT_EQ(fts_term(R"(a"b)"), R"("a""b")");

    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) many.push_back("w" + std::to_string(i));
    const std::string and_query = fts_and_query(many);
    // Each term has two quotes, so 24 quotes mean 12 of the 20 words were kept.
    EXPECT_EQ(std::count(and_query.begin(), and_query.end(), '"'), 2 * 12);

    // A word of combining marks alone would be an empty term.
    EXPECT_FALSE(fts_keeps_word("\u0903\u0903"));
    EXPECT_TRUE(fts_keeps_word("\u00BD"));
    EXPECT_EQ(fts_and_query({"\u0903\u0903", "luce"}), R"("luce")");

    // Entries may hold several words; they are split and lowered, so the second "bolletta" is a
    // duplicate.
    EXPECT_EQ(fts_or_query({"Bolletta luce", "energia", "bolletta"}), R"("bollett"* OR "luce" OR "energi"*)");
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("parola" + std::to_string(i));
    const auto or_query = fts_or_query(ten);
    ASSERT_TRUE(or_query);
    // Each of these words carries one star, so eight of the ten are kept.
    EXPECT_EQ(std::count(or_query->begin(), or_query->end(), '*'), 8);
    // When no usable word is left the result is nullopt, unlike the empty string of fts_and_query.
    EXPECT_EQ(fts_or_query({"il", "marzo", "2024"}), std::nullopt);
}

// The queries against SQLite's own tokenizer, as the archive configures it.
TEST(FtsQueries, MatchWhatTheArchiveIndexes) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='unicode61 remove_diacritics 2', prefix='3');"
                               "INSERT INTO t VALUES ('Fattura luce Città di marzo');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto count = [&](const std::string& query) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH ?1", -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_text(st, 1, query.c_str(), -1, SQLITE_TRANSIENT);
        // Starting at -1 keeps a failed query distinct from one that matches nothing.
        int n = -1;
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    EXPECT_EQ(count(fts_and_query(query_date_filter("le fatture della luce").words)), 1);
    EXPECT_EQ(count(fts_and_query(query_date_filter("citta \u0903\u0903 fattura").words)), 1);
    // The row has no "gas": joined by AND that rules it out, while by OR "luce" alone is enough.
    EXPECT_EQ(count(fts_and_query(query_date_filter("fattura gas").words)), 0);
    EXPECT_EQ(count(*fts_or_query({"gas", "luce"})), 1);
    sqlite3_close(db);
}

}  // namespace
}  // namespace norvik::search
