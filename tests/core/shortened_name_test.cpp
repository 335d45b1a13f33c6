#include <gtest/gtest.h>

#include <string>

#include "core/shortened_name.h"
#include "core/unicode_text.h"

namespace norvik {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(ShortenMiddle, KeepsTheStartAndTheEndWithItsExtension) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    } cases[] = {
        {"breve.pdf", 60, "breve.pdf"},
        {"Lavoro", 6, "Lavoro"},
        {repeat("c", 50), 40, repeat("c", 35) + "…cccc"},                               // no extension: 4 kept
        {repeat("n", 66) + ".pdf", 60, repeat("n", 51) + "…nnnn.pdf"},                  // 4 and the extension
        {repeat("a", 40) + repeat("b", 36) + ".pdf", 60, repeat("a", 40) + repeat("b", 11) + "…bbbb.pdf"},
        {repeat("d", 50) + ".verylongext", 40, repeat("d", 27) + "….verylongext"},      // 12 kept at most
        {repeat("è", 70) + ".pdf", 60, repeat("è", 51) + "…èèèè.pdf"},                  // characters, not bytes
        {repeat("è", 42), 30, repeat("è", 25) + "…èèèè"},
        {"èèèèèè", 5, "èè…èè"},
        // The extension is the last component's: a dot in a folder starts none.
        {"/percorso/molto/lungo/della/cartella/fattura.pdf", 20, "/percorso/m…tura.pdf"},
        {"cartella.vecchia/documento", 12, "cartell…ento"},
        {".nascosto-molto-lungo", 10, ".nasc…ungo"},                                         // a leading dot starts none
        // White space before the cut goes; the ellipsis follows the text.
        {repeat("b", 34) + " " + repeat("c", 15), 40, repeat("b", 34) + "…cccc"},
        // Tiny widths: the end takes at most half.
        {repeat("x", 10), 3, "x…x"},
        {"..", 1, "…"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string out = shorten_middle(c.text, c.n);
        EXPECT_EQ(out, c.expected) << c.text << " in " << c.n;
        EXPECT_LE(utf8_length(out), c.n) << c.text << " in " << c.n;
    }
}

}  // namespace
}  // namespace norvik
