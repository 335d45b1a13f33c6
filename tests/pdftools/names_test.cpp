// How the PDF tools name things: paths as shown, kinds of input, new names.
#include <gtest/gtest.h>

#include "core/language.h"
#include "core/unicode_text.h"
#include "pdftools/file_names.h"
#include "pdftools/pdf_error.h"

namespace norvik::pdftools {
namespace {

// Checks the functions that turn paths, counts and errors into the words a user sees, by comparing
// tables of inputs with exact texts. The language is global state, so the fixture sets Italian
// before each test and puts it back afterwards, and tests that switch to English cannot affect
// later ones. Tables with both languages set the language again for each case before each call.
// Apart from the language the tests work on plain strings and need no files on disk.
class NamesTest : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(Language::it); }
    void TearDown() override { set_ui_language(Language::it); }
};

// A trailing slash or "/." is ignored when looking for the last component. The root and a path
// ending in ".." give no usable name, so the whole path is shown. The backslash is an ordinary
// character here, and a byte that is not valid UTF-8 is shown as U+FFFD.
TEST_F(NamesTest, DisplayNameIsTheLastComponentOrTheWholePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Contratto.pdf", "Contratto.pdf"}, {"/home/u/docs/", "docs"},  {"/home/u/./a.pdf/.", "a.pdf"},
        {"/", "/"},                                  {"/home/u/..", "/home/u/.."}, {"C:\\Docs\\a.pdf", "C:\\Docs\\a.pdf"},
        {"/home/u/a\xff.pdf", "a\uFFFD.pdf"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(display_name(path), shown) << path;
}

// Only the last extension counts, so x.txt.pdf is a PDF and x.pdf.txt is not. A name that is just
// ".pdf" is a hidden file without extension, and an extension with an invalid byte matches
// nothing.
TEST_F(NamesTest, KindFollowsTheExtensionInAnyLetterCase) {
    const std::pair<const char*, InputKind> cases[] = {
        {"/a/FOTO.JPEG", InputKind::image}, {"/a/photo.PNG", InputKind::image}, {"/a/x.Jpg", InputKind::image},
        {"/a/Atto.PdF", InputKind::pdf},    {"/a/scan.tif", InputKind::other},  {"/a/notes", InputKind::other},
        {"/a/.pdf", InputKind::other},      {"/a/report.", InputKind::other},   {"/a/..", InputKind::other},
        {"/a/x.pdf.txt", InputKind::other}, {"/a/x.txt.pdf", InputKind::pdf},   {"/a/x.p\xffg", InputKind::other},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(pdf_input_kind(path), kind) << path;
    EXPECT_TRUE(has_jpeg_extension("/a/b.JPEG"));
    EXPECT_FALSE(has_jpeg_extension("/a/b.png"));
}

// The limit counts characters, not bytes: 79 x and three è are cut to 79 x and one è, which is 81
// bytes. Spaces at both ends go, and a stem left empty falls back to a word in the current
// language.
TEST_F(NamesTest, OutputStemKeepsEightyCharactersTrimmedOrFallsBack) {
    const std::string hundred(100, 'a');
    const std::string accented = std::string(79, 'x') + "èèè";
    const std::pair<std::string, std::string> cases[] = {
        {"/a/Contratto.pdf", "Contratto"},    {"/a/a.tar.gz", "a.tar"},      {"/a/report.", "report"},
        {"/a/.profile", ".profile"},          {"/a/   .pdf", "documento"},   {"/a/" + hundred + ".pdf", std::string(80, 'a')},
        {"/a/" + accented + ".png", std::string(79, 'x') + "è"}, {"/a/ spazi .pdf", "spazi"},
        {"/", "documento"},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(output_stem(path), stem) << path;
    set_ui_language(Language::en);
    EXPECT_EQ(output_stem("/a/ .pdf"), "document");
}

// The count leaves out the file that gives the name, so 4 others means five inputs. The pictures
// flag changes only the Italian gender ("altri", "altre"); the English text is the same either
// way.
TEST_F(NamesTest, CombinedNamesCountTheOthersAndAgreeWithPictures) {
    struct Case {
        std::uint64_t others;
        bool images;
        const char* it;
        const char* en;
    };
    const Case cases[] = {
        {0, false, "Scansione.pdf", "Scansione.pdf"},
        {0, true, "Scansione.pdf", "Scansione.pdf"},
        {1, false, "Scansione e un altro.pdf", "Scansione and 1 other.pdf"},
        {1, true, "Scansione e un'altra.pdf", "Scansione and 1 other.pdf"},
        {4, false, "Scansione e altri 4.pdf", "Scansione and 4 others.pdf"},
        {4, true, "Scansione e altre 4.pdf", "Scansione and 4 others.pdf"},
    };
    for (const auto& c : cases) {
        set_ui_language(Language::it);
        EXPECT_EQ(combined_name("/x/Scansione.jpg", c.others, c.images), c.it);
        set_ui_language(Language::en);
        EXPECT_EQ(combined_name("/x/Scansione.jpg", c.others, c.images), c.en);
    }
}

// Order and repeats are kept as asked: 5,1,5 is neither sorted nor merged. The singular needs a
// single range of one page, so page 3 asked for twice is already plural.
TEST_F(NamesTest, ExtractionNamesWriteTheRangesResolved) {
    struct Case {
        std::vector<PageRange> ranges;
        const char* it;
        const char* en;
    };
    const Case cases[] = {
        {{{2, 5}}, "Contratto - pagine 2-5.pdf", "Contratto - pages 2-5.pdf"},
        {{{3, 3}}, "Contratto - pagina 3.pdf", "Contratto - page 3.pdf"},
        {{{3, 3}, {3, 3}}, "Contratto - pagine 3,3.pdf", "Contratto - pages 3,3.pdf"},
        {{{1, 3}, {5, 5}}, "Contratto - pagine 1-3,5.pdf", "Contratto - pages 1-3,5.pdf"},
        {{{5, 5}, {1, 1}, {5, 5}}, "Contratto - pagine 5,1,5.pdf", "Contratto - pages 5,1,5.pdf"},
    };
    for (const auto& c : cases) {
        set_ui_language(Language::it);
        EXPECT_EQ(extraction_name("/x/Contratto.pdf", c.ranges), c.it);
        set_ui_language(Language::en);
        EXPECT_EQ(extraction_name("/x/Contratto.pdf", c.ranges), c.en);
    }
}

// A name must leave room for "_999" within the 255 bytes of a file name.
TEST_F(NamesTest, LongNamesAreCutAtACharacterBoundaryToFitTheFileSystem) {
    const std::string wide(80, '\xe6');  // not text: replaced, three bytes each
    std::string cjk;
    for (int i = 0; i < 80; ++i) cjk += "漢";  // 240 bytes
    std::vector<PageRange> many;
    // Four hundred single pages make a list of 1491 bytes with the commas, so it must be cut even
    // after a short stem.
    for (std::uint32_t i = 1; i <= 400; ++i) many.push_back({i, i});
    // The checks after the loop pick entries 0, 3 and 4 by position, so a new entry belongs at the
    // end.
    const struct {
        std::string name;
    } checks[] = {
        {combined_name("/x/" + cjk + ".png", 199, true)},
        {combined_name("/x/" + wide + ".png", 199, false)},
        {extraction_name("/x/" + cjk + ".pdf", many)},
        {extraction_name("/x/Breve.pdf", many)},
        {extraction_name("/x/" + cjk + ".pdf", std::vector<PageRange>{{1, 2}})},
    };
    for (const auto& c : checks) {
        EXPECT_LE(c.name.size() + 4, 255u) << c.name;
        EXPECT_TRUE(c.name.ends_with(".pdf")) << c.name;
        // Valid UTF-8 passes through utf8_lossy unchanged, so a difference means that a character
        // was split.
        EXPECT_EQ(utf8_lossy(c.name), c.name) << "cut inside a character";
    }
    // The stem is shortened, while the count of the others after it stays whole.
    EXPECT_NE(checks[0].name.find("… e altre 199.pdf"), std::string::npos) << checks[0].name;
    // The short stem stays whole; the long page list gives way.
    EXPECT_TRUE(checks[3].name.starts_with("Breve - pagine 1,2,3,")) << checks[3].name;
    EXPECT_TRUE(checks[3].name.ends_with("….pdf")) << checks[3].name;
    // A short list stays whole; the long stem gives way.
    EXPECT_TRUE(checks[4].name.ends_with("… - pagine 1-2.pdf")) << checks[4].name;
    // The ellipsis takes three of the allowed bytes. For "abcdef" with 5 that leaves two, giving
    // "ab…"; for four è with 6 it leaves three, where only one two-byte è fits. A text of exactly
    // the limit is not touched.
    EXPECT_EQ(fit_bytes("abc", 3), "abc");
    EXPECT_EQ(fit_bytes("abcdef", 5), "ab…");
    EXPECT_EQ(fit_bytes("èèèè", 6), "è…");
}

// One unit is 1073741824 bytes. 1100000000 is about 1.02 units and shows as 1.0, while 1181116006
// is a hair below 1.1 and shows as 1.1, so the figure is rounded and not cut. The decimal mark
// follows the language.
TEST_F(NamesTest, GigabyteFiguresHaveOneDecimalInTheUsersWay) {
    set_ui_language(Language::it);
    EXPECT_EQ(gb_figure(1073741824), "1,0");
    EXPECT_EQ(gb_figure(1100000000), "1,0");
    EXPECT_EQ(gb_figure(1181116006), "1,1");
    set_ui_language(Language::en);
    EXPECT_EQ(gb_figure(1073741824), "1.0");
    EXPECT_EQ(gb_figure(0), "0.0");
}

TEST_F(NamesTest, ErrorTextsNameTheFileAndHideTheEngine) {
    struct Case {
        PdfError error;
        const char* it;
        const char* en;
    };
    // A page error carries a finished text, which comes back the same in both languages. A write
    // error keeps the detail it was given after a translated opening; an engine error drops its
    // detail.
    const Case cases[] = {
        {PdfError::protected_file("a.pdf"), "a.pdf: è protetto da password.", "a.pdf: it's password-protected."},
        {PdfError::corrupt("a.pdf"), "a.pdf: non è un PDF leggibile.", "a.pdf: it's not a readable PDF."},
        {PdfError::missing("a.pdf"), "a.pdf: file non trovato.", "a.pdf: file not found."},
        {PdfError::pages("Le pagine si contano da 1."), "Le pagine si contano da 1.", "Le pagine si contano da 1."},
        {PdfError::write(IoError::with_text(std::errc::io_error, "disco pieno")),
         "Impossibile scrivere il nuovo PDF: disco pieno", "Couldn't write the new PDF: disco pieno"},
        {PdfError::engine("xref rotta"), "Errore del motore PDF: riprova, e se si ripete riavvia Norvik.",
         "PDF engine error: try again, and if it happens again restart Norvik."},
    };
    for (const auto& c : cases) {
        set_ui_language(Language::it);
        EXPECT_EQ(pdf_error_text(c.error), c.it);
        set_ui_language(Language::en);
        EXPECT_EQ(pdf_error_text(c.error), c.en);
    }
    // The detail withheld from the user is still there in the debug form.
    EXPECT_EQ(debug_form(PdfError::engine("xref rotta")), "Engine(\"xref rotta\")");
}

}  // namespace
}  // namespace norvik::pdftools
