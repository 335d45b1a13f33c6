/*
 * Checks the path from a text file's bytes to the UTF-8 text that extraction returns. The first
 * tests call the decoder and the line-break helpers on strings in memory. The fixture's tests
 * write files into a temporary folder and read them back through extract_text, where decoding,
 * line breaks, the read limit and the character limit act together.
 */
#include <gtest/gtest.h>

#include "extract/extract_text.h"
#include "extract/line_breaks.h"
#include "extract/plain_text.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

using namespace std::string_literals;

// `filled` tells the decoder that the bytes fill the read buffer, so a character may continue
// beyond them. A final C3 is then dropped as a cut character, while in a short file it makes the
// whole text windows-1252 and becomes U+00C3. An invalid byte earlier, such as FF, selects
// windows-1252 even in a full buffer, and the final C3 is then kept.
TEST(DecodeTextBytes, FollowsTheByteOrderMarkThenUtf8ThenWindows1252) {
    struct Case {
        const char* what;
        std::string bytes;
        bool filled;
        std::string text;
    };
    // The s suffix keeps embedded zero bytes, where a plain literal would end the string. Literals
    // are split where a hex escape would otherwise swallow the next letter, as \xFF would the b
    // after it.
    const Case cases[] = {
        {"UTF-16LE with mark", "\xFF\xFE\x43\x00\x69\x00\x61\x00\x6F\x00"s, false, "Ciao"},
        {"UTF-16BE with mark", "\xFE\xFF\x00\x43\x00\x69\x00\x61\x00\x6F"s, false, "Ciao"},
        {"UTF-16BE odd byte count ends in U+FFFD", "\xFE\xFF\x00\x43\x00"s, false, "C\xEF\xBF\xBD"},
        {"UTF-16LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, false, "\xF0\x9F\x98\x80"},
        {"UTF-16LE lone surrogate", "\xFF\xFE\x3D\xD8\x41\x00"s, false, "\xEF\xBF\xBD" "A"},
        {"UTF-8 mark, malformed inside", "\xEF\xBB\xBF" "a\xC3(b"s, false, "a\xEF\xBF\xBD(b"},
        {"UTF-8 without mark", "perch\xC3\xA8"s, false, "perch\xC3\xA8"},
        {"windows-1252 letter", "perch\xE8 no"s, false, "perch\xC3\xA8 no"},
        {"windows-1252 euro and undefined byte", "\x80\x81"s, false, "\xE2\x82\xAC\xC2\x81"},
        {"lone lead byte at the end of a short file", "abc\xC3"s, false, "abc\xC3\x83"},
        {"character cut by a full buffer", "abc\xC3"s, true, "abc"},
        {"invalid byte in a full buffer", "a\xFF" "bc\xC3"s, true, "a\xC3\xBF" "bc\xC3\x83"},
        {"a plain U+FFFD is valid UTF-8", "x\xEF\xBF\xBDy"s, false, "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes, c.filled), c.text) << c.what;
}

TEST(LineBreaks, CrLfThenLoneCr) {
    EXPECT_EQ(normalize_line_breaks("a\r\nb\rc"), "a\nb\nc");
    // Read from the left this is CR, CR LF, LF: three breaks, not four.
    EXPECT_EQ(normalize_line_breaks("\r\r\n\n"), "\n\n\n");
    std::string out = "x";
    // Unlike the function above, this one appends to what is there and converts CR LF pairs only,
    // so the lone CR stays.
    append_crlf_as_lf(out, "a\r\nb\rc");
    EXPECT_EQ(out, "xa\nb\rc");
}

class PlainFiles : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-extract"};
};

TEST_F(PlainFiles, ReadsTxtAndMdInEveryEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"utf8.txt", "Caff\xC3\xA8 \xE2\x82\xAC 5\r\nriga due", "Caff\xC3\xA8 \xE2\x82\xAC 5\nriga due"},
        {"utf16.txt", "\xFF\xFE" "C\0i\0a\0o\0"s, "Ciao"},
        {"cp1252.txt", "Caff\xE8 \x80 5", "Caff\xC3\xA8 \xE2\x82\xAC 5"},
        {"notes.Md", "# Titolo\r\n- *voce*", "# Titolo\n- *voce*"},
        {"empty.txt", "", ""},
    };
    for (const auto& c : cases) {
        test::write_file(dir / c.name, c.bytes);
        const auto got = extract_text(dir / c.name, 6000, 2);
        ASSERT_TRUE(got) << c.name << ": " << got.error().display();
        EXPECT_EQ(got->text, c.text) << c.name;
        EXPECT_EQ(got->pages, 1u) << c.name;
    }
}

TEST_F(PlainFiles, ReadsOnlyTheFirst256KiB) {
    // A two-byte character starts at the last byte that is read: the text stops before it.
    std::string bytes(kPlainTextReadLimit - 1, 'a');
    bytes += "\xC3\xA8";
    bytes += std::string(300 * 1024 - bytes.size(), 'b');
    test::write_file(dir / "long.txt", bytes);
    // The character limit is 2^62 - 1 here, so only the read limit can end the text.
    const auto got = extract_text(dir / "long.txt", ~std::uint64_t{0} >> 2, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, std::string(kPlainTextReadLimit - 1, 'a'));

    // A short file ending in a lone lead byte is windows-1252 as a whole.
    test::write_file(dir / "short.txt", std::string(1023, 'x') + "\xC3");
    const auto whole = extract_text(dir / "short.txt", 6000, 2);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text, std::string(1023, 'x') + "\xC3\x83");
}

TEST_F(PlainFiles, CutsToMaxCharsByCharacters) {
    test::write_file(dir / "accents.txt", "\xC3\xA0\xC3\xA8\xC3\xAC");
    // The limit of 2 counts characters: four of the six bytes come back.
    const auto got = extract_text(dir / "accents.txt", 2, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "\xC3\xA0\xC3\xA8");
}

TEST_F(PlainFiles, TheNameDecidesTheTypeNeverTheContent) {
    test::write_file(dir / "fake.txt", "%PDF-1.4\nnot read as a PDF");
    const auto got = extract_text(dir / "fake.txt", 6000, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "%PDF-1.4\nnot read as a PDF");
}

}  // namespace
}  // namespace norvik::extract
