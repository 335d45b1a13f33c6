/*
 * Checks the rules for full-text search expressions, from the text to the error the user reads.
 * is_quoted_term_query accepts quoted terms joined by upper-case operators, within limits on
 * nesting and on the number of terms. fts_quoted_term turns raw text into a term that passes this
 * check, and map_search_error replaces the engine's complaints with one plain message. The tests
 * call these functions directly and need no archive.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/language.h"
#include "store/fts_query.h"

namespace norvik {
namespace {

using namespace std::string_view_literals;

TEST(FtsQuery, OnlyQuotedTermsAndOperatorsPass) {
    struct Case {
        std::string_view query;
        bool accepted;
    };
    // Terms may stand side by side, but a group needs an operator next to it: "a" "b" AND ("c"
    // "d") passes, "a" ("b") does not. Bare words, column filters, NEAR and lower-case operators
    // are refused. Tab, carriage return and newline count as blanks, form feed and vertical tab do
    // not. The sv suffix keeps the characters after an embedded NUL, which a plain literal would
    // lose.
    for (const auto& c : std::initializer_list<Case>{
             {R"("fattur"*)", true},
             {R"("bollett"* AND "luce")", true},
             {R"("a" OR "b" OR "c")", true},
             {R"("a" NOT "b")", true},
             {R"(("a" OR "b") AND "c"*)", true},
             {R"("a" "b")", true},
             {R"("a" "b" AND ("c" "d"))", true},
             {R"("a" ("b"))", false},
             {R"(("a") "b")", false},
             {R"(("a") ("b"))", false},
             {R"("say ""hi""")", true},
             {R"(fattura)", false},
             {R"(sender:acme)", false},
             {R"("a" AND)", false},
             {R"(AND "a")", false},
             {R"("unterminated)", false},
             {R"(*)", false},
             {R"("a" and "b")", false},
             {R"(NEAR("a" "b"))", false},
             {R"(("a")", false},
             {R"("a"))", false},
             {R"(^"a")", false},
             {R"(-"a")", false},
             {"", false},
             // the engine would stop reading at the NUL, inside the quotes
             {"\"a\0\" OR \"b\""sv, false},
             {"\"\0\""sv, false},
             {"\"a\"\t\"b\"\r\n\"c\"", true},
             {"\"a\"\f\"b\"", false},
             {"\"a\"\v\"b\"", false},
         }) {
        EXPECT_EQ(is_quoted_term_query(c.query), c.accepted) << c.query;
    }
}

TEST(FtsQuery, NestingIsBounded) {
    const auto nested = [](std::size_t depth, std::string_view inner = R"("a")") {
        return std::string(depth, '(') + std::string(inner) + std::string(depth, ')');
    };
    struct Case {
        std::string query;
        bool accepted;
    };
    // The limit counts groups inside the inner text as well. A group placed in kMaxFtsNesting
    // parentheses is one too deep, while the last case uses one level fewer outside and lands
    // exactly on the limit. The million parentheses show that the depth is cut off early, whether
    // or not they are closed.
    for (const auto& c : std::vector<Case>{
             {nested(kMaxFtsNesting), true},
             {nested(kMaxFtsNesting, R"("a" AND ("b" OR "c"))"), false},
             {nested(kMaxFtsNesting + 1), false},
             {nested(1'000'000), false},
             {std::string(1'000'000, '('), false},
             {R"("a" AND )" + nested(kMaxFtsNesting - 1, R"("b" OR ("c"))"), true},
         }) {
        EXPECT_EQ(is_quoted_term_query(c.query), c.accepted) << c.query.substr(0, 80) << " (" << c.query.size() << ")";
    }
}

// However they are joined, the terms of one query are bounded.
TEST(FtsQuery, TheNumberOfTermsIsBounded) {
    // Gives terms quoted terms with one joint fewer between them: 3 and OR make "a" OR "b" OR "b".
    const auto chain = [](std::size_t terms, std::string_view joint) {
        std::string q = R"("a")";
        for (std::size_t i = 1; i < terms; ++i) q += std::string(joint) + R"("b")";
        return q;
    };
    struct Case {
        std::string query;
        bool accepted;
    };
    // Each way of joining is tried one term over the limit. In the last case the group alone is
    // just within it, and the term outside tips it over, so the count covers the whole query.
    for (const auto& c : std::vector<Case>{
             {chain(kMaxFtsTerms, " NOT "), true},
             {chain(kMaxFtsTerms + 1, " NOT "), false},
             {chain(kMaxFtsTerms + 1, " AND "), false},
             {chain(kMaxFtsTerms + 1, " OR "), false},
             {chain(kMaxFtsTerms + 1, " "), false},
             {chain(100'000, " NOT "), false},
             {"(" + chain(kMaxFtsTerms, " OR ") + ") AND \"c\"", false},
         }) {
        EXPECT_EQ(is_quoted_term_query(c.query), c.accepted) << c.query.substr(0, 80) << " (" << c.query.size() << ")";
    }
}

TEST(FtsQuery, QuotingDoublesInnerQuotes) {
    EXPECT_EQ(fts_quoted_term("luce", false), R"("luce")");
    EXPECT_EQ(fts_quoted_term("fattur", true), R"("fattur"*)");
    EXPECT_EQ(fts_quoted_term(R"(a"b)", false), R"("a""b")");
    // The text holds a quote, a colon and an operator. Once quoted they are all part of one term,
    // so the check accepts it.
    EXPECT_TRUE(is_quoted_term_query(fts_quoted_term(R"(sender:" OR *)", true)));
}

TEST(FtsQuery, EveryComplaintAboutTheExpressionBecomesInvalidSearch) {
    LanguageOverride it(Language::it);
    for (const char* text : {"fts5: syntax error near \"\"", "no such column: sender", "unterminated string",
                             "unknown special query: "}) {
        const auto mapped = map_search_error(StoreError::sqlite(SQLITE_ERROR, text));
        EXPECT_EQ(mapped.kind(), StoreError::Kind::message) << text;
        EXPECT_EQ(mapped.display(), "Ricerca non valida.");
    }
    // A busy database says nothing about the expression, so this error must come through
    // unchanged.
    const auto busy = StoreError::sqlite(SQLITE_BUSY, "database is locked");
    EXPECT_EQ(map_search_error(busy), busy);
    LanguageOverride en(Language::en);
    EXPECT_EQ(invalid_search().display(), "Invalid search.");
}

}  // namespace
}  // namespace norvik
