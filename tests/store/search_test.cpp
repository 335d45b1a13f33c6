// Archive search, its ranking and filters, and the spending totals.
#include <deque>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "store/fts_query.h"
#include "store/query_helpers.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

// One row of test data. An empty sender, type or date leaves that optional field unset, while
// summary and keywords are copied even when empty. The last three fields have defaults, so a row
// may stop at its date.
struct DocSpec {
    const char* name;
    const char* sender;
    const char* type;
    const char* summary;
    const char* keywords;
    const char* date;
    std::int64_t amount = 0;
    int sha = 0;
    bool removed = false;
};

class SearchTest : public StoreTest {
protected:
    // Records the rows as one operation, then reads it back to learn the ids the archive gave
    // them, and marks the rows flagged as removed. A failed assertion leaves only this method, not
    // the test that called it.
    void add(const std::vector<DocSpec>& specs) {
        std::vector<NewDocument> docs;
        int seed = 1000;
        for (const auto& s : specs) {
            // Rows with the same non-zero sha are copies of one file. The counter advances only
            // for rows without one: the first gets 1001, the next 1002. It starts again at each
            // call, so two calls with such rows in one test would repeat the digests.
            auto d = make_document(s.name, s.sha != 0 ? s.sha : ++seed);
            d.category = Category::altro;  // the category key is indexed too: keep it out of the way
            if (*s.sender) d.sender = s.sender;
            if (*s.type) d.doc_type = s.type;
            d.summary = s.summary;
            d.keywords = s.keywords;
            if (*s.date) d.doc_date = s.date;
            if (s.amount != 0) d.amount_cents = s.amount;
            docs.push_back(std::move(d));
        }
        const auto op = record(make_operation(docs));
        std::vector<std::int64_t> removed;
        const auto last = store().last_operation();
        ASSERT_TRUE(last && *last);
        for (const auto& d : (*last)->documents) {
            for (const auto& s : specs) {
                // Matching goes by name, so a live row sharing its name with a removed one in the
                // same call would be removed too.
                if (s.removed && d.dest_name == s.name) removed.push_back(d.id);
            }
        }
        if (!removed.empty()) {
            ASSERT_TRUE(store().mark_operation_undone(op, false, removed));
        }
    }

    std::int64_t id_of(const char* name) {
        return count(std::string("SELECT id FROM documents WHERE dest_name = '") + name + "'");
    }

    static std::vector<std::string> names(const ArchiveHits& hits) {
        std::vector<std::string> out;
        for (const auto& d : hits.documents) out.push_back(d.dest_name);
        return out;
    }
};

class ArchiveSearchTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        // The word zeta sits in a different column in each of s, m and k, which are otherwise
        // equal in length, so column weight and date decide their order. The removed row has it in
        // name, sender, summary and keywords, and would show up at once if removed documents were
        // searched.
        add({{"s.pdf", "zeta", "nota", "alfa", "uno", "2024-01-01"},
             {"m.pdf", "beta", "nota", "zeta", "due", "2024-01-02"},
             {"k.pdf", "gamma", "nota", "alfa", "zeta", "2024-01-03"},
             {"Città di Roma.pdf", "Comune", "avviso", "tassa rifiuti", "", "2023-05-10"},
             {"fattura-enel.pdf", "Enel", "fattura", "luce marzo", "", "2024-03-31"},
             {"fatture-varie.pdf", "Acme", "ricevuta", "fatture varie", "", "2024-3-31"},
             {"senza-data.pdf", "Posta", "lettera", "raccomandata", "", ""},
             {"zeta-rimosso.pdf", "zeta", "nota", "zeta", "zeta", "2024-02-01", 0, 0, true}});
        ASSERT_TRUE(store().insert_note("zeta appunto del 2020"));
        ASSERT_TRUE(store().insert_note("lista della spesa"));
    }
};

TEST_F(ArchiveSearchTest, RankingFollowsColumnWeightsThenDateAndId) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // Worked through for zeta AND alfa: m.pdf lacks alfa and drops out, k.pdf and s.pdf score the
    // same, and 2024-01-03 comes before 2024-01-01.
    for (const auto& c : std::vector<Case>{
             // sender and keywords (3.0) tie, the newer date first; summary (2.0) after
             {R"("zeta")", {"k.pdf", "s.pdf", "m.pdf"}},
             {R"("zeta" AND "alfa")", {"k.pdf", "s.pdf"}},
             // name and type (2.0 + 3.0) before name and summary (2.0 + 2.0)
             {R"("fattur"*)", {"fattura-enel.pdf", "fatture-varie.pdf"}},
             // accents removed on both sides
             {R"("citta")", {"Città di Roma.pdf"}},
             {R"("città")", {"Città di Roma.pdf"}},
             {R"("CITTA")", {"Città di Roma.pdf"}},
             {R"("nessuno")", {}},
         }) {
        auto hits = store().search_archive(c.query, std::nullopt, std::nullopt, "host\\ada");
        ASSERT_TRUE(hits) << c.query << ": " << hits.error().display();
        EXPECT_EQ(names(*hits), c.expected) << c.query;
    }
}

TEST_F(ArchiveSearchTest, AtMostFiveDocumentsAndThreeNotes) {
    ASSERT_TRUE(store().insert_note("zeta due"));
    ASSERT_TRUE(store().insert_note("zeta tre"));
    ASSERT_TRUE(store().insert_note("zeta quattro"));
    // Seven live documents match: three through zeta, two through fattur, one each through citta
    // and raccomandata. Four notes contain zeta. Both lists therefore have to be cut.
    auto hits = store().search_archive(R"("zeta" OR "fattur"* OR "citta" OR "raccomandata")", std::nullopt,
                                       std::nullopt, std::nullopt);
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->documents.size(), 5u);
    EXPECT_EQ(hits->notes.size(), 3u);
}

TEST_F(ArchiveSearchTest, YearAndMonthFilters) {
    struct Case {
        const char* query;
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
        std::vector<std::string> expected;
        std::size_t notes;
    };
    // A blank query lists documents newest first, but only when a year or month is given. Month 13
    // counts as given yet filters nothing: seven live documents qualify, and the limit of five
    // drops Città di Roma.pdf and senza-data.pdf. Dates are ordered as text, so 2024-3-31 comes
    // before 2024-03-31, because 3 is greater than 0.
    for (const auto& c : std::vector<Case>{
             {"   ", 2024, std::nullopt, {"fattura-enel.pdf", "k.pdf", "m.pdf", "s.pdf"}, 0},
             {"", 2024, 3, {"fattura-enel.pdf"}, 0},  // "2024-3-31" is not the stored format
             {"", std::nullopt, 13, {"fatture-varie.pdf", "fattura-enel.pdf", "k.pdf", "m.pdf", "s.pdf"}, 0},
             {"", std::nullopt, std::nullopt, {}, 0},
             {R"("zeta")", 2023, std::nullopt, {}, 1},  // notes are not filtered by date
             {R"("zeta")", 2024, 1, {"k.pdf", "s.pdf", "m.pdf"}, 1},
             {"", 24, std::nullopt, {}, 0},  // bound as 0024
         }) {
        auto hits = store().search_archive(c.query, c.year, c.month, std::nullopt);
        ASSERT_TRUE(hits) << c.query;
        EXPECT_EQ(names(*hits), c.expected) << c.query << " " << c.year.value_or(-1) << "/" << c.month.value_or(0);
        EXPECT_EQ(hits->notes.size(), c.notes) << c.query;
    }
}

TEST_F(ArchiveSearchTest, HitsCarryTheirOperationsData) {
    // The fixture records operations as host\ada, so asking as altro\pc must flag the hit as
    // coming from another machine.
    auto hits = store().search_archive(R"("enel")", std::nullopt, std::nullopt, "altro\\pc");
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->documents.size(), 1u);
    const auto& d = hits->documents[0];
    EXPECT_EQ(d.path, std::filesystem::path("/home/ada/Scrivania/Fatture/fattura-enel.pdf"));
    EXPECT_EQ(d.sender, "Enel");
    EXPECT_EQ(d.doc_date, "2024-03-31");
    EXPECT_TRUE(d.other_machine);
    auto notes = store().search_archive(R"("spesa")", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->notes.size(), 1u);
    EXPECT_EQ(notes->notes[0].text, "lista della spesa");
}

TEST_F(ArchiveSearchTest, MalformedQueriesAreInvalidSearchesAndChangeNothing) {
    const auto documents_before = count("SELECT count(*) FROM documents");
    // Balanced and built around a valid term, but 500,000 levels deep: nesting alone must be
    // enough for a refusal.
    const std::string deep = std::string(500'000, '(') + R"("zeta")" + std::string(500'000, ')');
    // A chain the engine would go down recursively until the stack ends.
    std::string nots = R"("zeta")";
    for (int i = 0; i < 100'000; ++i) nots += R"( NOT "x")";
    // The accepted syntax is narrower than the engine's own: fattura, NEAR("a" "b") and "a" and
    // "b" are valid FTS5 expressions, yet they must be refused like the broken ones.
    for (const std::string& query : std::vector<std::string>{"sender:acme", R"("unterminated)", "*", R"("luce" AND)", "fattura",
                                    R"(NEAR("a" "b"))", R"(-"x")", R"("a" "b" OR)", "(", R"("a" and "b")", deep,
                                    nots}) {
        const auto shown = query.substr(0, 40);
        auto hits = store().search_archive(query, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(hits) << shown;
        EXPECT_EQ(hits.error().kind(), StoreError::Kind::message) << shown;
        EXPECT_EQ(hits.error().display(), "Ricerca non valida.") << shown;
        auto sum = store().sum_amounts(std::string_view(query), std::nullopt, std::nullopt);
        ASSERT_FALSE(sum) << shown;
        EXPECT_EQ(sum.error().display(), "Ricerca non valida.") << shown;
    }
    EXPECT_EQ(count("SELECT count(*) FROM documents"), documents_before);
    // A valid search must still work after the refusals, so none of them may leave the store
    // unusable.
    EXPECT_TRUE(store().search_archive(R"("zeta")", std::nullopt, std::nullopt, std::nullopt));
    // The fixture sets Italian, hence the texts above. This override lasts until the end of the
    // test and shows that the message follows the current language.
    LanguageOverride english(Language::en);
    EXPECT_EQ(store().search_archive("*", std::nullopt, std::nullopt, std::nullopt).error().display(),
              "Invalid search.");
}

TEST_F(ArchiveSearchTest, UsersWordsQuotedAreNeverSyntax) {
    for (const char* word : {"sender:acme", "*", "AND", "NEAR(", "\"", "-zeta"}) {
        const auto query = fts_quoted_term(word, false);
        auto hits = store().search_archive(query, std::nullopt, std::nullopt, std::nullopt);
        // Only success is checked, not what is found. Unquoted, sender:acme and * are refused by
        // the test above, so the quoting is what makes them pass.
        EXPECT_TRUE(hits) << query << ": " << hits.error().display();
    }
}

// The year and month filter reads a range of the date index; it must find
// what the engine's own reading of each date finds, whatever the date text.
class DateFilterTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        std::vector<DocSpec> specs;
        int n = 0;
        // Besides plain dates, the list has texts that begin like 2024 or 2024-03 without being a
        // full date, where comparing text could differ from reading a date. SQLite takes a bare
        // number such as 2024 as a Julian day, not as a year.
        for (const char* date : {"2024-03-31", "2024-3-31", "2024-03-31T10:00", "2024-03-31 10:00:00", "2024-12-01",
                                 "2023-12-31", "2025-01-01", "2024-02-30", "0987-05-05", "0024-03-01", "20240331",
                                 "2024-", "2024", "2024-03", "2024-03-", "2024-13-01", "2024.03.01", "", "2024-01-01"}) {
            // Kept alive for the specs' pointers: a deque never moves the
            // names it holds as it grows (a vector would, and a short name
            // lives inside its string).
            names_.push_back("doc" + std::to_string(++n) + ".pdf");
            // The sha stays 0, so no row is a copy of another, and amounts run from 100 to 1900,
            // so each row can count towards a sum.
            specs.push_back({names_.back().c_str(), "Mittente", "fattura", "bolletta luce", "", date, 100 * n, 0});
        }
        add(specs);
    }

    // The ids the statements as first written give, on the store's own connection.
    std::vector<std::int64_t> ids_of(const std::string& sql, std::optional<std::string> query,
                                     std::optional<std::int32_t> year, std::optional<std::uint32_t> month) {
        std::optional<std::string> y, m;
        // Four digits, to equal what strftime gives for %Y: 987 becomes 0987 and 24 becomes 0024,
        // which finds the row dated 0024-03-01.
        if (year) y = fmt::format("{:04}", *year);
        // A month outside 1 to 12 stays unset, so its condition is off, as in the archive search.
        if (month && *month >= 1 && *month <= 12) m = fmt::format("{:02}", *month);
        std::vector<std::int64_t> ids;
        auto db = store().lock();
        // Binds, in order, ?1 the query, ?2 the year, ?3 the month and ?4 the limit. Each
        // statement passed in has to mention the four of them, which explains its conditions that
        // look redundant.
        auto r = sqlite::query_rows(
            db.connection(), sql,
            [&](sqlite::Row row) -> StoreResult<void> {
                ids.push_back(row.i64(0));
                return row.check();
            },
            query, y, m, std::int64_t{5});
        EXPECT_TRUE(r) << r.error().display();
        return ids;
    }

    std::deque<std::string> names_;
};

TEST_F(DateFilterTest, FindsWhatTheDateFunctionsFind) {
    // A null parameter switches its condition off. strftime gives null for a text it cannot read
    // as a date, and the comparison then drops the row whenever a year or month is set.
    constexpr const char* kFilter =
        " AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3) ";
    // bm25 gives better matches lower values, so the ascending order puts them first. Its weights
    // go by column position and must keep the order of the index's columns.
    const std::string words = std::string("SELECT d.id FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid "
                                          "WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL") +
                              kFilter + "ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, "
                                        "d.id DESC LIMIT ?4";
    const std::string newest = std::string("SELECT d.id FROM documents d WHERE d.removed_at IS NULL AND ?1 IS NULL") +
                               kFilter + "ORDER BY d.doc_date DESC, d.id DESC LIMIT ?4";
    // Keeps a file's newest live copy with an amount, then applies the date filter to that copy
    // alone. The true condition on ?4 uses the bound limit without cutting the list, as a sum
    // covers every match.
    const std::string spending =
        std::string("SELECT d.id FROM documents d WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND NOT EXISTS "
                    "(SELECT 1 FROM documents d2 WHERE d2.sha256 = d.sha256 AND d2.removed_at IS NULL AND "
                    "d2.amount_cents > 0 AND d2.id > d.id) AND (?1 IS NULL OR d.id IN (SELECT rowid FROM "
                    "documents_fts WHERE documents_fts MATCH ?1))") +
        kFilter + "AND ?4 = ?4 ORDER BY d.doc_date DESC, d.id DESC";
    struct Case {
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
    };
    // The edges matter here: December, where the next month falls in another year, a month that
    // does not exist, and years below 0, at 0 and above 9999.
    for (const auto& c : std::vector<Case>{{2024, std::nullopt},
                                           {2024, 3},
                                           {2024, 12},
                                           {2024, 2},
                                           {2024, 13},
                                           {2023, std::nullopt},
                                           {987, 5},
                                           {24, std::nullopt},
                                           {std::nullopt, 3},
                                           {10000, std::nullopt},
                                           {-5, std::nullopt},
                                           {0, 1}}) {
        const auto label = fmt::format("{}/{}", c.year.value_or(-1), c.month.value_or(0));
        for (const std::optional<std::string>& query : {std::optional<std::string>(), std::optional<std::string>(
                                                                                        R"("bollett"*)")}) {
            auto hits = store().search_archive(query.value_or(""), c.year, c.month, std::nullopt);
            ASSERT_TRUE(hits) << label;
            std::vector<std::int64_t> found;
            for (const auto& d : hits->documents) found.push_back(d.id);
            EXPECT_EQ(found, ids_of(query ? words : newest, query, c.year, c.month)) << label << " " << !!query;

            auto sum = store().sum_amounts(query, c.year, c.month);
            ASSERT_TRUE(sum) << label;
            EXPECT_EQ(sum->document_ids, ids_of(spending, query, c.year, c.month)) << label << " " << !!query;
        }
    }
}

class SpendingTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        // Copies share a sha. Of the three with sha 1, g is removed and b is newer than a, so b
        // counts. d has no amount, and e has neither date nor sender.
        add({{"a.pdf", "ACME ", "", "bolletta", "", "2024-03-10", 1000, 1},
             {"b.pdf", "acme", "", "bolletta", "", "2024-03-10", 1000, 1},  // same file, newer copy
             {"c.pdf", "Enel", "", "luce", "", "2024-05-01", 500, 2},
             {"d.pdf", "Enel", "", "luce", "", "2024-05-02", 0, 3},
             {"e.pdf", "", "", "vario", "", "", 700, 4},
             {"f.pdf", "Enel", "", "luce", "", "2023-12-31", 300, 5},
             {"g.pdf", "acme", "", "bolletta", "", "2024-03-11", 1000, 1, true},  // removed
             {"h.pdf", "Gas Spa", "", "gas", "", "2023-01-01", 200, 6},
             {"i.pdf", "Gas Spa", "", "gas", "", "2024-01-01", 200, 6},  // newer copy of h
             {"j.pdf", "ACME ", "", "canone", "", "2024-06-01", 250, 7}});
    }
};

TEST_F(SpendingTest, SumCountsEachFileOnceThroughItsNewestCopy) {
    struct Case {
        std::optional<std::string_view> query;
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
        std::int64_t total;
        std::vector<const char*> ids;
    };
    // The full total is j 250, c 500, b 1000, i 200, f 300 and e 700, which makes 2950, listed
    // newest first with the undated e last. For 2024, f and e drop out and 1950 remains.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, std::nullopt, 2950, {"j.pdf", "c.pdf", "b.pdf", "i.pdf", "f.pdf", "e.pdf"}},
             {"   ", std::nullopt, std::nullopt, 2950, {"j.pdf", "c.pdf", "b.pdf", "i.pdf", "f.pdf", "e.pdf"}},
             {R"("luce")", std::nullopt, std::nullopt, 800, {"c.pdf", "f.pdf"}},
             {R"("bollett"*)", std::nullopt, std::nullopt, 1000, {"b.pdf"}},
             {std::nullopt, 2024, std::nullopt, 1950, {"j.pdf", "c.pdf", "b.pdf", "i.pdf"}},
             {std::nullopt, 2024, 3, 1000, {"b.pdf"}},
             // h's newer copy lies in 2024: neither counts for 2023
             {std::nullopt, 2023, std::nullopt, 300, {"f.pdf"}},
             {std::nullopt, 2023, 1, 0, {}},
             {R"("nulla")", std::nullopt, std::nullopt, 0, {}},
         }) {
        auto sum = store().sum_amounts(c.query, c.year, c.month);
        ASSERT_TRUE(sum) << sum.error().display();
        const auto label = std::string(c.query.value_or("-")) + " " + std::to_string(c.year.value_or(0));
        EXPECT_EQ(sum->total_cents, c.total) << label;
        EXPECT_EQ(sum->count, static_cast<std::int64_t>(c.ids.size())) << label;
        std::vector<std::int64_t> expected;
        for (const char* name : c.ids) expected.push_back(id_of(name));
        EXPECT_EQ(sum->document_ids, expected) << label;
    }
}

TEST_F(SpendingTest, TotalsGroupByYearAndSenderIgnoringCaseAndSpaces) {
    auto totals = store().amount_totals(200);
    ASSERT_TRUE(totals) << totals.error().display();
    // b (acme, 1000) and j ("ACME ", 250) fall into one group of 1250. Years run from the newest,
    // the undated group comes last, and within 2024 the larger totals come first.
    EXPECT_EQ(*totals, (std::vector<AmountTotal>{{"2024", "acme", 1250, 2},
                                                 {"2024", "Enel", 500, 1},
                                                 {"2024", "Gas Spa", 200, 1},
                                                 {"2023", "Enel", 300, 1},
                                                 {"", "", 700, 1}}));
    // A limit of 0 is raised to one row rather than giving an empty list.
    auto one = store().amount_totals(0);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().total_cents, 1250);
}

TEST_F(SpendingTest, OverflowingTotalIsAnArchiveError) {
    // Each amount fits in 64 bits but their sum does not. The shas differ so that both files
    // count, and the shared year and sender put them in one group, so both kinds of total
    // overflow.
    add({{"x.pdf", "Enorme", "", "", "", "2030-01-01", INT64_MAX - 1, 50},
         {"y.pdf", "Enorme", "", "", "", "2030-01-02", INT64_MAX - 1, 51}});
    auto totals = store().amount_totals(10);
    ASSERT_FALSE(totals);
    EXPECT_EQ(totals.error().kind(), StoreError::Kind::sqlite);
    auto sum = store().sum_amounts(std::nullopt, 2030, std::nullopt);
    ASSERT_FALSE(sum);
    // The text after the prefix is SQLite's own: its sum() reports an integer overflow instead of
    // wrapping.
    EXPECT_EQ(sum.error().display(), "archivio: integer overflow");
}

}  // namespace
}  // namespace norvik::test
