/*
 * Checks the parts of text extraction that do not depend on one document format: reading the
 * extension from a path, the messages for the user, cutting text by characters, judging whether a
 * text is long enough, and refusing what is not a regular file. The helpers are tested on plain
 * strings. The file tests build folders, pipes and links in a temporary folder and pass them to
 * extract_text, which looks at the name first, then at the kind of file, and only then at the
 * content.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/language.h"
#include "extract/extract_text.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

TEST(ExtensionLowercase, TakesWhatFollowsTheLastDot) {
    struct Case {
        const char* path;
        std::optional<std::string> ext;
    };
    // A dot at the start of the name opens no extension, but in "..pdf" the last dot is the second
    // one and counts. A final dot gives an empty extension, which is not the same as none. Only
    // ASCII letters are lowered, so È stays as it is, and invalid UTF-8 gives none.
    const Case cases[] = {
        {"/d/Report.PDF", "pdf"}, {"notes.Md", "md"},    {"archive.tar.GZ", "gz"}, {"noext", std::nullopt},
        {".profile", std::nullopt}, {"..", std::nullopt}, {"ends.", ""},          {"..pdf", "pdf"},
        {"/d/", std::nullopt},      {"x.\xC3\x88X", "\xC3\x88x"}, {"x.p\xFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_lowercase(c.path), c.ext) << c.path;
}

TEST(IsSupportedExtension, OnlyTheFourTypes) {
    for (const char* yes : {"a.pdf", "a.DOCX", "a.txt", "a.Md"}) EXPECT_TRUE(is_supported_extension(yes)) << yes;
    // "pdf" and ".pdf" have no extension at all, and "a.pdf.part" is judged by its last one.
    for (const char* no : {"a.doc", "a.pdf.part", "pdf", ".pdf", "a.markdown", "a."}) EXPECT_FALSE(is_supported_extension(no)) << no;
}

TEST(UnsupportedFormatMessage, NamesTheExtensionInTheUiLanguage) {
    {
        // The override lasts as long as the object, so the inner block must close before the
        // English one is made.
        LanguageOverride it(Language::it);
        EXPECT_EQ(unsupported_format_message("/d/foto.HEIC"), "Formato .heic non supportato");
        EXPECT_EQ(unsupported_format_message("/d/README"), "Formato non supportato");
        EXPECT_EQ(unsupported_format_message("/d/strano."), "Formato non supportato");
        // Unlike extension_lowercase, the message lowers É as well; below, an invalid byte is
        // shown as U+FFFD instead of hiding the extension.
        EXPECT_EQ(unsupported_format_message("/d/x.\xC3\x89T\xC3\x89"), "Formato .\xC3\xA9t\xC3\xA9 non supportato");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(unsupported_format_message("/d/foto.HEIC"), "Unsupported format: .heic");
    EXPECT_EQ(unsupported_format_message("/d/README"), "Unsupported format");
    EXPECT_EQ(unsupported_format_message("/d/x.b\xFF"), "Unsupported format: .b\xEF\xBF\xBD");
}

TEST(TruncateAtCharBoundary, CountsCharactersNotBytes) {
    const std::string text = "\xC3\xA0\xC3\xA8\xC3\xAC";  // àèì
    EXPECT_EQ(truncate_at_char_boundary(text, 2), "\xC3\xA0\xC3\xA8");
    EXPECT_EQ(truncate_at_char_boundary(text, 3), text);
    EXPECT_EQ(truncate_at_char_boundary(text, 99), text);
    EXPECT_EQ(truncate_at_char_boundary(text, 0), "");
    // The literal is split because b is a hex digit and would be taken into the escape before it.
    EXPECT_EQ(truncate_at_char_boundary("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
}

TEST(HasEnoughText, CountsTwentyLettersOrDigits) {
    struct Case {
        std::string text;
        bool enough;
    };
    // The second row has 19 letters and a digit, exactly 20; the third has 19 letters and falls
    // short. The long row has four groups of five in several scripts, so it reaches 20 only if
    // each character counts, the Roman numeral, superscripts and fraction included.
    const Case cases[] = {
        {"    ---- !!!! 12345 \n\n ....", false},
        {"abcdefghijklmnopqrs-1", true},
        {"a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s", false},
        {"\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5 \xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4 "
         "\xE6\x96\x87\xE6\x9B\xB8\xE6\x96\x87\xE6\x9B\xB8\xE6\x96\x87 \xE2\x85\xA0\xC2\xB2\xC2\xB3\xC2\xBD\xCE\xB6",
         true},  // Greek, Cyrillic, CJK, Nl and No numbers
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_enough_text(c.text), c.enough) << c.text;
}

class ExtractFiles : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-extract"};
};

TEST_F(ExtractFiles, UnsupportedNamesFailBeforeTheFileIsTouched) {
    // The file does not exist, yet the error is about the type: the name is judged before any
    // access to the disk.
    auto got = extract_text(dir / "missing.xlsx", 6000, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ExtractErrorKind::Unsupported);
    EXPECT_EQ(got.error().text, "xlsx");

    got = extract_text(dir / "README", 6000, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "formato non supportato: ");
}

TEST_F(ExtractFiles, MissingFileIsAnIoError) {
    const auto got = extract_text(dir / "missing.txt", 6000, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ExtractErrorKind::Io);
    EXPECT_EQ(got.error().io, std::errc::no_such_file_or_directory);
}

// Only regular files are read: a folder, a FIFO (which would block a plain open)
// and a device (which would read forever or return junk) are refused at once.
TEST_F(ExtractFiles, OnlyRegularFilesAreRead) {
    // Each name carries a supported extension, so that the refusal comes from the kind of file and
    // not from the name.
    std::filesystem::create_directory(dir / "folder.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    // A link is judged by what it points to, here a device and a folder.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.md");
    std::filesystem::create_symlink(dir / "folder.pdf", dir / "link.pdf");
    for (const char* name : {"folder.pdf", "pipe.txt", "pipe.docx", "pipe.pdf", "zero.md", "link.pdf"}) {
        const auto got = extract_text(dir / name, 6000, 2);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().kind, ExtractErrorKind::Io) << name;
        EXPECT_EQ(got.error().display(), "errore di I/O: non è un file") << name;
    }
}

TEST_F(ExtractFiles, FollowsLinksToRegularFiles) {
    test::write_file(dir / "real.txt", "contenuto");
    std::filesystem::create_symlink(dir / "real.txt", dir / "link.md");
    const auto got = extract_text(dir / "link.md", 6000, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "contenuto");
}

// A fixed beginning names the kind of error and the detail follows it; a protected document has no
// detail.
TEST(ExtractErrorDisplay, ItalianTexts) {
    EXPECT_EQ(ExtractError::unsupported("tar").display(), "formato non supportato: tar");
    EXPECT_EQ(ExtractError::protected_document().display(), "documento protetto da password");
    EXPECT_EQ(ExtractError::damaged(kPdfUnreadable).display(), "file danneggiato: il PDF non è leggibile");
    EXPECT_EQ(ExtractError::damaged(kDocxDamaged).display(), "file danneggiato: il DOCX è protetto o danneggiato");
    EXPECT_EQ(ExtractError::poppler("x").display(), "errore poppler: x");
}

}  // namespace
}  // namespace norvik::extract
