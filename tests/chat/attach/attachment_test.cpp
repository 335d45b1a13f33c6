// Attachments read from small fixtures under $HOME: documents through text
// extraction, pictures through the real recogniser (Tesseract's Italian and
// English data), and every refusal with its user text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "chat/attach/attachment.h"
#include "chat/picture/picture_text.h"
#include "core/language.h"
#include "core/unicode_text.h"
#include "extract/doc_fixtures.h"
#include "support/temp_dir.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;

// Cycles through the alphabet, so 28 gives a to z and then "ab". Each letter is one byte, which
// makes the byte count and the character count equal in the length tests.
std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// Each test gets its own instance, hence a folder of its own, and starts with Italian user texts.
class AttachTest : public ::testing::Test {
protected:
    // The extension alone sets the image flag here, whatever the content. A null engine leaves the
    // choice of recogniser to read_attachment; RecogniserProblems passes a fake one instead.
    std::expected<AttachmentText, AttachError> read(const fs::path& path, extract::OcrEngine* engine = nullptr,
                                                     std::vector<std::string> languages = {"it", "en"}) {
        return read_attachment({path, test::pdf_helper_folder(), std::move(languages), is_image_extension(path), engine});
    }
    // Turns the outcome into one comparable string. A file that was read against expectation
    // yields "read: " and the first 40 bytes of its text, so the failed comparison shows what came
    // out.
    std::string error_text(const fs::path& path) {
        const auto r = read(path);
        if (r) return "read: " + r->text.substr(0, 40);
        return attach_error_text(r.error());
    }
    fs::path p(const char* name) const { return dir_ / name; }

    test::TempDir dir_{"norvik-attach"};
    // Holds for the whole test. A test that wants English texts creates a second override later in
    // its body.
    LanguageOverride it_{Language::it};
};

TEST_F(AttachTest, DocumentsOfEveryKind) {
    test::make_text_pdf(p("bolletta.pdf"), {{"Bolletta della luce di marzo", "Totale da pagare 87,45 euro"}});
    test::make_docx(p("contratto.docx"), test::docx_body({"Contratto di locazione ad uso abitativo"}));
    test::write_file(p("note.md"), "# Appunti\n\nRicordarsi di pagare la tassa sui rifiuti entro fine mese.");
    for (const char* name : {"bolletta.pdf", "contratto.docx", "note.md"}) {
        const auto r = read(p(name));
        // The streamed part is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(r) << name << ": " << attach_error_text(r.error());
        EXPECT_EQ(r->name, name);
        // Formats without pages of their own, such as Markdown, are expected to count as one page.
        EXPECT_EQ(r->pages, 1u);
        EXPECT_FALSE(r->truncated);
        EXPECT_FALSE(r->from_image);
        EXPECT_TRUE(has_letter_or_digit(r->text));
    }
}

// Two separate limits are pinned down, 30 pages and 60000 characters, and reaching either from
// above must set the truncated mark.
TEST_F(AttachTest, LongDocumentsAreCutAndMarked) {
    std::vector<std::vector<std::string>> pages(60, std::vector<std::string>{"pagina con poco testo qui"});
    test::make_text_pdf(p("sessanta.pdf"), pages);
    const auto sixty = read(p("sessanta.pdf"));
    ASSERT_TRUE(sixty);
    EXPECT_EQ(sixty->pages, 30u);
    EXPECT_TRUE(sixty->truncated);
    std::vector<std::vector<std::string>> thirty(30, std::vector<std::string>{"pagina con poco testo qui"});
    test::make_text_pdf(p("trenta.PDF"), thirty);
    // Exactly 30 pages already count as truncated, unlike exactly 60000 characters further down.
    // The upper-case extension also checks that the kind is recognised regardless of case.
    EXPECT_TRUE(read(p("trenta.PDF"))->truncated);
    test::write_file(p("lungo.txt"), letters(70000));
    const auto cut = read(p("lungo.txt"));
    ASSERT_TRUE(cut);
    // Of 70000 letters the first 60000 are expected to remain, counted in characters and not in
    // bytes.
    EXPECT_EQ(utf8_length(cut->text), 60000u);
    EXPECT_TRUE(cut->truncated);
    test::write_file(p("giusto.txt"), letters(60000));
    EXPECT_FALSE(read(p("giusto.txt"))->truncated);
}

TEST_F(AttachTest, SizeLimitsAreTestedBeforeReading) {
    // Writes a real sentence first, then lets truncate stretch the file with zero bytes to the
    // exact size, so the text at the start can still be found without writing megabytes. ASSERT_EQ
    // returns from the lambda only, not from the test.
    const auto sized = [&](const char* name, std::uint64_t size) {
        test::write_file(p(name), "Questo documento parla di fatture, bollette e scadenze da pagare.\n");
        ASSERT_EQ(::truncate(p(name).c_str(), static_cast<off_t>(size)), 0);
    };
    // The limit is inclusive: a file of exactly this size is read, and one byte more is refused.
    sized("limite.md", kMaxDocumentBytes);
    EXPECT_TRUE(read(p("limite.md")).has_value());
    sized("oltre.md", kMaxDocumentBytes + 1);
    EXPECT_EQ(error_text(p("oltre.md")), "Il file è troppo grande per leggerlo qui.");
    // The content is text and no picture, so the size message shows that the size was judged
    // before any attempt to decode; a decoding failure has a different text.
    sized("grande.png", kMaxPictureBytes + 1);
    EXPECT_EQ(error_text(p("grande.png")), "Il file è troppo grande per leggerlo qui.");
}

// Each fixture is built to stop at a different point, and the table pairs it with the exact text
// the user sees.
TEST_F(AttachTest, RefusalsAndTheirTexts) {
    test::make_scanned_pdf(p("scansione.pdf"), {{"Verbale della riunione"}});
    test::make_text_pdf(p("aperto.pdf"), {{"Documento riservato del consiglio"}});
    test::encrypt_pdf(p("aperto.pdf"), p("protetto.pdf"));
    test::write_file(p("rotto.pdf"), "%PDF-1.7\nquesto non è un PDF");
    // One byte is enough here, as the refusal names the extension. A name without any, like the
    // next one, leaves just the dot in the message.
    test::write_file(p("notes.odt"), "x");
    test::write_file(p("senza"), "x");
    // A folder and a named pipe with a .pdf name must be reported like a missing file. Opening a
    // pipe for reading normally blocks until a writer appears, so a reader that did not check the
    // kind first could hang the test.
    fs::create_directory(p("report.pdf"));
    ASSERT_EQ(::mkfifo(p("tubo.pdf").c_str(), 0600), 0);
    // Not empty on disk, but without a letter or digit it counts as having no text.
    test::write_file(p("vuoto.txt"), "  ...  ");
    const std::pair<const char*, const char*> cases[] = {
        {"scansione.pdf", "Nel file non trovo testo da leggere."},
        {"protetto.pdf", "Non riesco a leggerlo: è protetto da password"},
        {"rotto.pdf", "Non riesco a leggerlo: sembra danneggiato"},
        {"notes.odt", "Non so leggere i file .odt"},
        {"senza", "Non so leggere i file ."},
        {"report.pdf", "Il file non c'è più."},
        {"tubo.pdf", "Il file non c'è più."},
        {"manca.pdf", "Il file non c'è più."},
        {"vuoto.txt", "Nel file non trovo testo da leggere."},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(error_text(p(name)), text) << name;
    LanguageOverride en(Language::en);
    EXPECT_EQ(error_text(p("notes.odt")), "I can't read .odt files");
    EXPECT_EQ(error_text(p("protetto.pdf")), "I can't read it: it's password-protected");
}

TEST_F(AttachTest, PicturesAreRecognised) {
    test::make_text_png(p("scontrino.png"), {"SCONTRINO FISCALE", "TOTALE EURO 42"});
    fs::copy_file(p("scontrino.png"), p("scontrino-png.jpg"));  // the content decides, not the name
    for (const char* name : {"scontrino.png", "scontrino-png.jpg"}) {
        const auto r = read(p(name));
        ASSERT_TRUE(r) << name << ": " << attach_error_text(r.error());
        EXPECT_TRUE(r->from_image);
        EXPECT_EQ(r->pages, 1u);
        EXPECT_NE(r->text.find("TOTALE"), std::string::npos) << r->text;
    }
    // No lines are drawn, so the picture decodes but yields nothing; the message speaks of the
    // image, unlike the one for documents.
    test::make_text_png(p("bianca.png"), {});
    EXPECT_EQ(error_text(p("bianca.png")), "Nell'immagine non trovo testo da leggere.");
}

TEST_F(AttachTest, PictureRefusals) {
    test::write_file(p("foto.heic"), "ftypheic");
    // The explicit length keeps the zero bytes: without it the string would end at the first one,
    // after 7 bytes instead of 14. The extension sends the file down the picture route, where its
    // content has to be refused.
    test::write_file(p("animata.png"), std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    test::write_file(p("webp.png"), std::string("RIFF\x1a\x00\x00\x00WEBPVP8 ", 16));
    EXPECT_EQ(error_text(p("foto.heic")), "Le foto HEIC le leggo solo sul Mac: salvala come JPG o PNG e riprova.");
    for (const char* name : {"animata.png", "webp.png"}) {
        EXPECT_EQ(error_text(p(name)), "Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.") << name;
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(error_text(p("foto.heic")), "I can only read HEIC photos on a Mac: save it as JPG or PNG and try again.");
}

// A recogniser that has no languages, or not the asked ones.
class FakeEngine : public extract::OcrEngine {
public:
    // An error stands for a machine where the languages cannot be listed at all, a vector for the
    // languages that are installed.
    explicit FakeEngine(std::expected<std::vector<std::string>, std::string> installed) : installed_(std::move(installed)) {}
    std::expected<std::vector<std::string>, std::string> installed_languages() override { return installed_; }
    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t,
                                                          std::uint32_t, std::string_view) override {
        // Recognition fails every time, so a test that gets this far sees the error for a failed
        // reading and not one about languages.
        return std::unexpected(std::string("motore rotto"));
    }
    std::string_view name() const override { return "finto"; }

private:
    std::expected<std::vector<std::string>, std::string> installed_;
};

// Three stages of failure on the same picture: no recogniser, no usable language, and a recogniser
// that breaks while reading.
TEST_F(AttachTest, RecogniserProblems) {
    test::make_text_png(p("testo.png"), {"qualcosa"});
    FakeEngine none(std::unexpected(std::string("assente")));
    EXPECT_EQ(attach_error_text(read(p("testo.png"), &none).error()),
              "Su questo computer manca il lettore di testo delle immagini (l'OCR di sistema).");
    FakeEngine english(std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{"en"}));
    // Only Italian is asked for and only English is installed, so nothing overlaps and recognition
    // is not tried.
    EXPECT_EQ(attach_error_text(read(p("testo.png"), &english, {"it"}).error()),
              "Per leggere le immagini l'OCR di sistema deve avere l'italiano o l'inglese: su Linux si installano i "
              "pacchetti tesseract-ocr-ita e tesseract-ocr-eng.");
    // With the default "it" and "en" the installed English is enough to go on, and the fake then
    // fails. The user gets a general sentence, not the engine's own "motore rotto".
    EXPECT_EQ(attach_error_text(read(p("testo.png"), &english).error()), "Non sono riuscita a leggere il testo dell'immagine.");
}

// A JPEG whose pixels are stored turned a quarter to the left, with the Exif
// tag that asks to turn them back.
void write_rotated_jpeg(const fs::path& path, const std::vector<std::string>& lines) {
    const auto upright = test::render_text_rgba(lines);
    extract::OcrImage image{upright.pixels, upright.width, upright.height, 200};
    // Orientation 8 undoes what 6 does, so pixels turned by 8 here come back upright when the
    // reader applies the 6 stored in the tag.
    const auto stored = orient_image(image, 8);
    PIX* pix = pixCreate(static_cast<l_int32>(stored.width), static_cast<l_int32>(stored.height), 32);
    for (std::uint32_t y = 0; y < stored.height; ++y) {
        for (std::uint32_t x = 0; x < stored.width; ++x) {
            // Four bytes per pixel, row after row: in an image 10 wide, x 2 and y 1 start at byte
            // (10 + 2) * 4 = 48. The fourth byte, alpha, is left out because JPEG has none.
            const std::uint8_t* px = stored.pixels.data() + (static_cast<std::size_t>(y) * stored.width + x) * 4;
            pixSetRGBPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), px[0], px[1], px[2]);
        }
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixWriteMemJpeg(&data, &size, pix, 90, 0), 0);
    pixDestroy(&pix);
    // Copied into a string before the buffer goes back to Leptonica, which allocated it and has to
    // free it.
    const std::string jpeg(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    const std::string tiff = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    // The length field of a JPEG segment counts its own two bytes but not the marker: 6 + 26 + 2 =
    // 34, written high byte first as 0x00 0x22.
    const std::size_t length = exif.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    // The segment goes straight after the two-byte start marker, ahead of everything the encoder
    // wrote.
    test::write_file(path, jpeg.substr(0, 2) + app1 + exif + jpeg.substr(2));
}

TEST_F(AttachTest, APictureIsTurnedUprightBeforeRecognition) {
    write_rotated_jpeg(p("girata.jpg"), {"RICEVUTA DI PAGAMENTO", "IMPORTO 120 EURO"});
    // Checks the fixture itself first, so that a badly built header is not mistaken for a
    // recognition failure.
    EXPECT_EQ(exif_orientation(test::read_file(p("girata.jpg"))), 6);
    const auto r = read(p("girata.jpg"));
    ASSERT_TRUE(r) << attach_error_text(r.error());
    EXPECT_NE(r->text.find("RICEVUTA"), std::string::npos) << r->text;
}

// Whatever cannot be read as a valid orientation, whether missing, cut short or out of range, must
// come back as 1, meaning upright.
TEST(ExifOrientation, HeadersOfJpegAndTiff) {
    const std::string tiff_le = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x03\0\0\0\0\0\0\0", 26);
    EXPECT_EQ(exif_orientation(tiff_le), 3);
    EXPECT_EQ(exif_orientation("\xFF\xD8\xFF\xDA"), 1);
    EXPECT_EQ(exif_orientation(""), 1);
    EXPECT_EQ(exif_orientation(std::string("II*\0\xFF\xFF\xFF\xFF", 8)), 1);  // a directory past the end
    EXPECT_EQ(exif_orientation(std::string("\xFF\xD8\xFF\xE1\x00\x01", 6)), 1);  // a length too short
    std::string bad = tiff_le;
    // Byte 18 holds the 3 that the first check reads back, so only the value changes and the rest
    // of the header stays valid.
    bad[18] = 9;  // orientations are 1 to 8
    EXPECT_EQ(exif_orientation(bad), 1);
}

TEST(OrientImage, EveryTurnMapsTheCorners) {
    // 2 × 1: a red pixel, then a green one.
    const extract::OcrImage image{{255, 0, 0, 255, 0, 255, 0, 255}, 2, 1, 0};
    // The first byte is the red channel of the first pixel: 255 for the red one, 0 for the green.
    const auto first_red = [](const extract::OcrImage& o) { return o.pixels[0] == 255; };
    // On a single row a vertical flip, 4, changes nothing, while 2 and 3 put green first. Of the
    // quarter turns, 6 is clockwise and moves the left pixel to the top, so red stays first; 8
    // goes the other way and leaves it at the bottom.
    const std::pair<int, bool> red_first[] = {{1, true}, {2, false}, {3, false}, {4, true}, {5, true}, {6, true}, {7, false}, {8, false}};
    for (const auto& [orientation, red] : red_first) {
        const auto o = orient_image(image, orientation);
        EXPECT_EQ(first_red(o), red) << orientation;
        // Orientations 5 to 8 swap the sides, so the 2 by 1 image becomes 1 wide.
        EXPECT_EQ(o.width, orientation >= 5 ? 1u : 2u) << orientation;
    }
}

TEST(TidyTextLines, BlankLinesAndTrailingSpace) {
    // Blank lines at both ends vanish, a run of them in the middle shrinks to one, and each line
    // loses the blanks around it, the carriage return included.
    EXPECT_EQ(tidy_text_lines("\n\n  primo  \r\n\n\n\nsecondo\t\n  \n"), "primo\n\nsecondo");
    EXPECT_EQ(tidy_text_lines("a\nb"), "a\nb");
    EXPECT_EQ(tidy_text_lines(" \n \n"), "");
    EXPECT_TRUE(has_letter_or_digit("... 42 ..."));
    EXPECT_FALSE(has_letter_or_digit("... ---"));
}

TEST(Extensions, LowercaseAndPictures) {
    EXPECT_EQ(lowercase_extension("/x/FOTO.JPEG"), "jpeg");
    // A leading dot marks a hidden file and not an extension. No extension gives nullopt, while a
    // name ending in a dot gives an empty one, and the two must stay distinct.
    EXPECT_EQ(lowercase_extension("/x/.bashrc"), std::nullopt);
    EXPECT_EQ(lowercase_extension("/x/senza"), std::nullopt);
    EXPECT_EQ(lowercase_extension("/x/punto."), "");
    // Lowercasing has to cover letters beyond ASCII: É becomes é.
    EXPECT_EQ(lowercase_extension("/x/Ä.ÉXT"), "\u00E9xt");
    EXPECT_TRUE(is_image_extension("a.HEIF"));
    EXPECT_TRUE(is_image_extension("a.tif"));
    // Since gif is not a picture extension, the GIF in PictureRefusals is flagged as an image only
    // thanks to its .png name.
    EXPECT_FALSE(is_image_extension("a.gif"));
}

}  // namespace
}  // namespace norvik::chat
