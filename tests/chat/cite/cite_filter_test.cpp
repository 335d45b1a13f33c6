/*
 * Feeds the streaming citation filter an answer cut into pieces and checks what becomes visible. A
 * marker whose number has a label turns into the quoted label and its number joins f.cited; one
 * without a label disappears. Undecided text stays inside the filter between calls, so
 * finish_citations has to follow the last piece to settle what is left.
 */
#include <gtest/gtest.h>

#include "chat/cite/cite_filter.h"

namespace norvik::chat {
namespace {

CiteFilter filter() {
    CiteFilter f;
    f.labels = {{12, "Bolletta.pdf"}, {1, "Uno.pdf"}};
    return f;
}

// The whole visible answer for the pieces, and the filter afterwards.
std::string stream(CiteFilter& f, std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const auto p : pieces) out += cite_filter(f, p);
    return out + finish_citations(f);
}

TEST(CiteFilter, WholeAnswers) {
    struct Case {
        std::initializer_list<std::string_view> pieces;
        const char* shown;
        std::vector<std::int64_t> cited;
    };
    // A number is cited once however often it appears. Eleven digits are too many for a marker and
    // stay as text. At the end of the answer an unfinished "[#1" is dropped, while a lone "[" is
    // shown.
    for (const auto& c : std::initializer_list<Case>{
             {{"È [#12], nella cartella «Fatture/2026»."}, "È «Bolletta.pdf», nella cartella «Fatture/2026».", {12}},
             {{"Vedi [#7]."}, "Vedi.", {}},
             {{"Vedi [#7] oppure"}, "Vedi oppure", {}},
             {{"È [#1", "2]."}, "È «Bolletta.pdf».", {12}},
             {{"A [#12] e [#12]"}, "A «Bolletta.pdf» e «Bolletta.pdf»", {12}},
             {{"[# 12] [#] [#abc]"}, "[# 12] [#] [#abc]", {}},
             {{"x [#12345678901] y"}, "x [#12345678901] y", {}},
             {{"x [#12345678901"}, "x [#12345678901", {}},
             {{"fine [#1"}, "fine", {}},
             {{"fine ["}, "fine [", {}},
             {{"word [#7]!"}, "word!", {}},
             {{"spazi   "}, "spazi", {}},
             {{"a [", "#", "1", "2] b [#1]"}, "a «Bolletta.pdf» b «Uno.pdf»", {12, 1}},
             {{"[[#12]"}, "[«Bolletta.pdf»", {12}},
             {{"x [#7] (nota)"}, "x (nota)", {}},
         }) {
        CiteFilter f = filter();
        EXPECT_EQ(stream(f, c.pieces), c.shown);
        EXPECT_EQ(f.cited, c.cited) << c.shown;
    }
}

TEST(CiteFilter, PiecesShowOnlyWhatIsSettled) {
    CiteFilter f = filter();
    // The space before the bracket is held back too, because it must vanish if the marker does.
    EXPECT_EQ(cite_filter(f, "È ["), "È");
    EXPECT_EQ(f.pending, "[");
    EXPECT_EQ(cite_filter(f, "#"), "");
    EXPECT_EQ(cite_filter(f, "12"), "");
    EXPECT_EQ(cite_filter(f, "] qui"), " «Bolletta.pdf» qui");
    EXPECT_EQ(cite_filter(f, "   "), "");
    EXPECT_EQ(cite_filter(f, "e"), "   e");
    EXPECT_EQ(cite_filter(f, " [#9]"), "");
    EXPECT_EQ(cite_filter(f, " fine"), " fine");  // the marker was dropped: its space goes with it
}

TEST(TruncateWithEllipsis, CharactersNotBytes) {
    EXPECT_EQ(truncate_with_ellipsis("  abcde  ", 5), "abcde");
    // The first five characters are "abcd "; the trailing space goes before the ellipsis is added.
    EXPECT_EQ(truncate_with_ellipsis("abcd efgh", 5), "abcd\u2026");
    EXPECT_EQ(truncate_with_ellipsis("\u00E8\u00E8\u00E8\u00E8\u00E8\u00E8", 5), "\u00E8\u00E8\u00E8\u00E8\u00E8\u2026");
    EXPECT_EQ(truncate_with_ellipsis("", 3), "");
}

}  // namespace
}  // namespace norvik::chat
