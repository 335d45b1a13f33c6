#include <gtest/gtest.h>

#include "core/unicode_text.h"

namespace norvik {
namespace {

TEST(Utf8Length, CountsCharactersAndEachBadByteRun) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("caff\xC3\xA8 \xF0\x9F\x98\x80"), 7u);
    EXPECT_EQ(utf8_length("a\xFF" "b"), 3u);
    EXPECT_EQ(utf8_prefix("a\xC3\xA8\xE2\x82\xAC", 2), "a\xC3\xA8");
}

TEST(Utf8BytePrefix, CutsBetweenCharactersWithinTheBytes) {
    const std::string text = "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80";  // a è € 😀: 1 + 2 + 3 + 4 bytes
    const std::pair<std::size_t, std::string_view> cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA8"}, {5, "a\xC3\xA8"},
        {6, "a\xC3\xA8\xE2\x82\xAC"}, {9, "a\xC3\xA8\xE2\x82\xAC"}, {10, text}, {300, text},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(utf8_byte_prefix(text, bytes), expected) << bytes;
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"ok \xC3\xA8", "ok \xC3\xA8"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                                  // cut four-byte character
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // surrogate
        {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

// A name another program wrote, shown on a terminal or in a window: nothing
// in it can steer the terminal, and the window gets valid UTF-8 only.
TEST(ShownEscaped, WritesControlsAndBadBytesAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"studio-pc", "studio-pc"},
        {"caff\xC3\xA8 \xE2\x82\xAC", "caff\xC3\xA8 \xE2\x82\xAC"},
        {"pc\x1B[31mrosso\x1B[0m", "pc\\x1B[31mrosso\\x1B[0m"},  // colours on a terminal
        {"a\nb\tc\rd\x7F", "a\\x0Ab\\x09c\\x0Dd\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},  // the one-character CSI
        {"pc-\xFF\xFE", "pc-\\xFF\\xFE"},
        {"\xF0\x9F\x98", "\\xF0\\x9F\\x98"},  // a character cut short
        {"a\\x1B", "a\\\\x1B"},              // a backslash of its own stays told apart
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shown_escaped(in), out) << in;
}

TEST(UnicodeWhiteSpace, TrimSplitAndCollapse) {
    const std::string nbsp = "\xC2\xA0";
    const std::string ideographic = "\xE3\x80\x80";
    EXPECT_EQ(trim_unicode(nbsp + " a b\t" + ideographic), "a b");
    EXPECT_EQ(trim_unicode(" \n "), "");
    EXPECT_EQ(split_unicode_white_space(" a" + nbsp + "b\n\nc "), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_EQ(collapse_white_space("  Bollette \t\n luce "), "Bollette luce");
}

TEST(ToLowerUnicode, FullLocaleIndependentMapping) {
    EXPECT_EQ(to_lower_unicode("ABC xyz"), "abc xyz");
    EXPECT_EQ(to_lower_unicode("\xC3\x88" "COLE"), "\xC3\xA8" "cole");                 // È
    EXPECT_EQ(to_lower_unicode("\xC4\xB0"), "i\xCC\x87");                              // İ, not Turkish ı rules
    EXPECT_EQ(to_lower_unicode("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ, final sigma
}

TEST(CharacterClasses, LowercaseAndAlphanumeric) {
    EXPECT_TRUE(has_lowercase_char("ACME s"));
    EXPECT_FALSE(has_lowercase_char("ACME 42 \xC3\x88"));
    EXPECT_TRUE(is_unicode_alnum(U'\u00E8'));
    EXPECT_TRUE(is_unicode_alnum(U'\u00BD'));   // ½, No
    EXPECT_TRUE(is_unicode_alnum(U'\u0663'));   // Arabic-Indic three, Nd
    EXPECT_FALSE(is_unicode_alnum(U'-'));
    EXPECT_FALSE(is_unicode_alnum(U'\u20AC'));  // €
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

TEST(Composition, NfcUpperAndTrailingSpace) {
    EXPECT_EQ(to_nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(to_nfc("plain"), "plain");
    EXPECT_EQ(to_upper_unicode("stra\xC3\x9F" "e"), "STRASSE");  // full mapping: ß becomes SS
    EXPECT_EQ(to_upper_unicode("lpt\xC2\xB9"), "LPT\xC2\xB9");
    EXPECT_EQ(trim_unicode_end("a b \xC2\xA0\t"), "a b");
    EXPECT_EQ(trim_unicode_end("  "), "");
}

}  // namespace
}  // namespace norvik
