/*
 * Checks how the main part of a Word document becomes plain text, at two levels. The first tests
 * feed XML strings straight to the converter through a source that sets the size of each read, so
 * results can be compared across read boundaries. The later ones write real packages into a
 * temporary folder and go through extract_text, which adds the choice by extension, the unpacking
 * and the exact cut to the wanted length. Both levels also pin the limits on nesting, time, text
 * and inflated size, and tell input that is merely cut short from input reported as damaged.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include "extract/doc_fixtures.h"
#include "extract/docx_text.h"
#include "extract/extract_text.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

// More characters than any text here can have, so the length limit never decides a result.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

// Hands out the XML in pieces of at most `chunk` bytes.
XmlPullReader::Source string_source(const std::string& xml, std::size_t chunk) {
    // Keeps a reference to the XML, so the string must outlive the source. The position lives
    // inside the lambda and moves with each call; once all is handed out, each call returns 0, the
    // end of the data.
    return [&xml, chunk, at = std::size_t{0}](char* out, std::size_t n) mutable -> std::expected<std::size_t, std::string> {
        const std::size_t take = std::min({n, chunk, xml.size() - at});
        std::copy_n(xml.data() + at, take, out);
        at += take;
        return take;
    };
}

// Feeds the XML in small pieces, to show that no event depends on where a read ends.
std::expected<std::string, ExtractError> convert(const std::string& xml, std::size_t chunk,
                                                 std::uint64_t max_chars = kNoLimit) {
    return docx_xml_to_text(string_source(xml, chunk), max_chars);
}

// `depth` tables one inside the other around a run of text.
std::string nested_tables(std::size_t depth) {
    // The run itself is one more element: `depth` tables make depth + 1 open at once. The two
    // nesting cases below use this to sit exactly on the limit and one past it.
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += "<w:tbl>";
        close = "</w:tbl>" + close;
    }
    return open + "<w:t>fondo</w:t>" + close;
}

struct XmlCase {
    const char* what;
    std::string xml;
    std::optional<std::string> text;  // none: Damaged
};

// One row per rule. A paragraph adds its line break at the written-out end tag, so `<w:p/>` gives
// nothing and `<w:p></w:p>` gives one. Only text inside a w:t element counts, and a bad character
// reference is an error only there, while a bare ampersand is an error anywhere. Data that stops
// between tags or in text still yields what was read; data that stops inside a tag or comment does
// not.
const XmlCase kCases[] = {
    {"runs and an empty tab", "<w:p><w:r><w:t>Ciao</w:t></w:r><w:r><w:tab/><w:t>mondo</w:t></w:r></w:p>", "Ciao\tmondo\n"},
    {"two paragraphs", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>", "a\nb\n"},
    {"table cells one per line",
     "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
     "A\nB\n"},
    {"breaks, carriage returns and page breaks",
     "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:br w:type=\"page\"/><w:br></w:br></w:r></w:p>", "a\nb\n\n\n\n"},
    {"a tab stop definition counts as a tab",
     "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", "\tx\n"},
    {"deleted text and field codes give nothing, inserted text stays",
     "<w:p><w:del><w:r><w:delText>old</w:delText></w:r></w:del><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
     "<w:r><w:instrText>PAGE</w:instrText></w:r></w:p>",
     "new\n"},
    {"both branches of alternate content",
     "<mc:AlternateContent><mc:Choice><w:t>X</w:t></mc:Choice><mc:Fallback><w:t>X</w:t></mc:Fallback></mc:AlternateContent>", "XX"},
    {"amp reference then plain letters", "<w:t>&amp;lt;</w:t>", "&lt;"},
    {"predefined references", "<w:t>&quot;&apos;&gt;&lt;</w:t>", "\"'><"},
    {"character references", "<w:t>&#233;&#xE9;&#xe9;</w:t>", "\xC3\xA9\xC3\xA9\xC3\xA9"},
    {"unknown entity adds nothing", "<w:t>a&nbsp;b</w:t>", "ab"},
    {"reference to U+0000", "<w:t>&#0;</w:t>", std::nullopt},
    {"reference to a surrogate", "<w:t>&#xD800;</w:t>", std::nullopt},
    {"upper-case X", "<w:t>&#X41;</w:t>", std::nullopt},
    {"no digits", "<w:t>&#;</w:t>", std::nullopt},
    {"signed", "<w:t>&#-65;</w:t>", std::nullopt},
    {"past U+10FFFF", "<w:t>&#x110000;</w:t>", std::nullopt},
    {"past 32 bits", "<w:t>&#99999999999;</w:t>", std::nullopt},
    {"invalid references outside a run do no harm", "<w:p>&#0;&#X41;<w:r><w:t>ok</w:t></w:r></w:p>", "ok\n"},
    {"blank text is kept", "<w:t xml:space=\"preserve\">   </w:t>", "   "},
    {"another prefix gives nothing", "<x:p><x:r><x:t>ciao</x:t></x:r></x:p>", ""},
    {"self-closing paragraph and run add nothing", "<w:p/><w:t/><w:p></w:p>", "\n"},
    {"CDATA inside a run", "<w:t><![CDATA[a<b&c]]></w:t>", "a<b&c"},
    {"XML line ends", "<w:t>a\r\nb\rc</w:t><w:t><![CDATA[d\r\ne]]></w:t>", "a\nb\nc" "d\ne"},
    {"byte-order mark, declaration and comment",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <w:t>no</w:t> --><w:p></w:p>", "\n"},
    {"document type with an internal subset", "<!DOCTYPE x [<!ENTITY e \"v>\">]><w:p></w:p>", "\n"},
    {"a > inside an attribute value", "<w:t a=\"x>y\" b='>'>z</w:t>", "z"},
    {"blanks before the end of an end tag", "<w:t>a</w:t  >", "a"},
    {"open elements at the end of the data", "<w:document><w:body><w:p><w:r><w:t>tronco", "tronco"},
    {"mismatched end tag", "<w:p><w:r></w:p>", std::nullopt},
    {"end tag with nothing open", "</w:p>", std::nullopt},
    {"a bare ampersand", "<w:t>a & b</w:t>", std::nullopt},
    {"a bare ampersand outside a run", "<w:p>a & b</w:p>", std::nullopt},
    {"data ending inside a tag", "<w:p><w:r", std::nullopt},
    {"data ending inside a comment", "<w:p><!-- ", std::nullopt},
    {"invalid UTF-8 in a run", "<w:t>caff\xE8</w:t>", std::nullopt},
    {"elements nested as deep as the reader goes", nested_tables(XmlPullReader::kMaxDepth - 1), "fondo"},
    {"elements nested deeper than that", nested_tables(XmlPullReader::kMaxDepth), std::nullopt},
};

TEST(DocxXmlToText, FollowsTheElementTableWhereverTheReadsEnd) {
    // Chunk 1 puts a read end between any two bytes, inside references, CR LF pairs and multi-byte
    // characters; 8192 hands over a short case in one read.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
        for (const auto& c : kCases) {
            const auto got = convert(c.xml, chunk);
            if (c.text) {
                // Must be an ASSERT: the next line dereferences the result.
                ASSERT_TRUE(got) << c.what << " (chunk " << chunk << ")";
                EXPECT_EQ(*got, *c.text) << c.what << " (chunk " << chunk << ")";
            } else {
                ASSERT_FALSE(got) << c.what << " (chunk " << chunk << ")";
                EXPECT_EQ(got.error().display(), "file danneggiato: il DOCX è protetto o danneggiato") << c.what;
            }
        }
    }
}

// Long runs of text are handed over in pieces; no piece may split a character or a CR LF.
TEST(DocxXmlToText, LongRunsSurviveBeingCutIntoPieces) {
    std::string run;
    std::string expected;
    // Three rounds add 11 bytes: a two-byte letter with CR LF, a four-byte character with a lone
    // CR, and plain letters. In all the run has 22000 bytes, several times the largest chunk, and
    // since 11 shares no factor with a power of two, cuts at such sizes keep falling on different
    // places of the pattern.
    for (int i = 0; i < 6000; ++i) {
        run += i % 3 == 0 ? "\xC3\xA8\r\n" : (i % 3 == 1 ? "\xF0\x9F\x98\x80\r" : "ab");
        expected += i % 3 == 0 ? "\xC3\xA8\n" : (i % 3 == 1 ? "\xF0\x9F\x98\x80\n" : "ab");
    }
    // The sizes just off a power of two move the read ends against any buffer of a round size.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4093}, std::size_t{8191}, std::size_t{8192}}) {
        const auto got = convert("<w:t>" + run + "</w:t>", chunk);
        ASSERT_TRUE(got) << chunk;
        EXPECT_EQ(*got, expected) << chunk;
    }
}

TEST(DocxXmlToText, StopsOnceTheTextIsFourTimesMaxChars) {
    std::vector<std::string> words(10000, "parola");
    // Four times 10 is 40. Each paragraph gives the seven bytes of "parola" and a line break, so
    // six of them, 42 bytes, are enough to pass it; the whole text would be 70000. The upper bound
    // leaves room for a little overshoot.
    const auto got = convert(test::docx_body(words), 8192, 10);
    ASSERT_TRUE(got);
    EXPECT_GT(got->size(), 40u);
    EXPECT_LT(got->size(), 60u);
}

TEST(DocxXmlToText, OverTheTimeBudgetIsDamaged) {
    std::vector<std::string> words(5000, "parola");
    const std::string xml = test::docx_body(words);
    // A budget of zero seconds is used up from the start, so the test needs no slow input.
    const auto got = docx_xml_to_text(string_source(xml, 8192), kNoLimit, TimeBudget(std::chrono::seconds(0)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ExtractErrorKind::Damaged);
}

class DocxFiles : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-docx"};
};

TEST_F(DocxFiles, ReadsTheMainPartAsOnePage) {
    // The upper-case extension shows that the choice of reader ignores case.
    const auto path = dir / "Lettera.DOCX";
    test::make_docx(path, test::docx_body({"Gentile cliente,", "la fattura \xC3\xA8 allegata."}));
    const auto got = extract_text(path, 6000, 2);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->text, "Gentile cliente,\nla fattura \xC3\xA8 allegata.\n");
    EXPECT_EQ(got->pages, 1u);

    // The third value of the member stores the part without compression, the other way a package
    // may hold it.
    test::make_zip(dir / "stored.docx", {{"word/document.xml", test::docx_body({"senza compressione"}), true}});
    const auto stored = extract_text(dir / "stored.docx", 6000, 2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, "senza compressione\n");
}

TEST_F(DocxFiles, KeepsExactlyMaxCharsOfALongDocument) {
    test::make_docx(dir / "lungo.docx", test::docx_body(std::vector<std::string>(10000, "parola")));
    const auto got = extract_text(dir / "lungo.docx", 10, 2);
    ASSERT_TRUE(got);
    // Seven characters with the line break, then three more: exactly 10. The converter stops only
    // roughly, at four times the limit, so this cut is made after it.
    EXPECT_EQ(got->text, "parola\npar");
}

TEST_F(DocxFiles, PackagesWithoutAReadableMainPartAreDamaged) {
    test::write_file(dir / "testo.docx", "not a zip at all");
    test::make_zip(dir / "odt.docx", {{"content.xml", "<office:document/>"}});
    // Names inside the package are compared with case, unlike the extension of the file itself.
    test::make_zip(dir / "maiuscole.docx", {{"Word/Document.xml", test::docx_body({"x"})}});
    test::write_file(dir / "vuoto.docx", "");
    std::vector<const char*> names = {"testo.docx", "odt.docx", "maiuscole.docx", "vuoto.docx"};
    // libzip can be built without bzip2, and then such a package cannot be made here; the name
    // joins the list only if the file exists.
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        const auto path = dir / "bzip2.docx";
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const std::string xml = test::docx_body({"x"});
        // Has to live until zip_close, which is when libzip reads the buffer.
        zip_source_t* src = zip_source_buffer(archive, xml.data(), xml.size(), 0);
        const auto index = zip_file_add(archive, "word/document.xml", src, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_BZIP2, 0);
        ASSERT_EQ(zip_close(archive), 0);
        names.push_back("bzip2.docx");
    }
    // AES depends on the libzip build as well. A part that needs a password gives the same message
    // as a broken one.
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        const auto path = dir / "cifrato.docx";
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const std::string xml = test::docx_body({"segreto"});
        zip_source_t* src = zip_source_buffer(archive, xml.data(), xml.size(), 0);
        const auto index = zip_file_add(archive, "word/document.xml", src, 0);
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "segreta");
        ASSERT_EQ(zip_close(archive), 0);
        names.push_back("cifrato.docx");
    }
    for (const char* name : names) {
        const auto got = extract_text(dir / name, 6000, 2);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().display(), "file danneggiato: il DOCX è protetto o danneggiato") << name;
    }
}

// Nothing but open tags: a small package whose elements nest without end must
// not make the reader remember every one of them.
TEST_F(DocxFiles, EndlessNestingIsDamaged) {
    // Each round opens two elements in ten bytes, so 8 MiB hold about 1.7 million of them and none
    // is closed. Open elements at the end are allowed as such, so it is the nesting limit that
    // must refuse this.
    std::string xml = "<w:document><w:body>";
    while (xml.size() < (8u << 20)) xml += "<w:p><w:r>";
    test::make_docx(dir / "annidato.docx", xml);
    // Makes sure that the package is small and only its content is large.
    ASSERT_LT(std::filesystem::file_size(dir / "annidato.docx"), 1u << 20);
    const auto got = extract_text(dir / "annidato.docx", kNoLimit, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "file danneggiato: il DOCX è protetto o danneggiato");
}

// A zip bomb: a tiny package whose main part inflates far beyond what is ever read.
TEST_F(DocxFiles, InflatesAtMostThirtyTwoMebibytes) {
    std::string xml = "<w:document><w:body>";
    // The blanks alone exceed 32 MiB, so the text behind them is never reached. The data then ends
    // between tags with elements open, which is no error and gives an empty text.
    xml += std::string(48u << 20, ' ');
    xml += "<w:p><w:r><w:t>dopo il limite</w:t></w:r></w:p></w:body></w:document>";
    test::make_docx(dir / "bomba.docx", xml);
    ASSERT_LT(std::filesystem::file_size(dir / "bomba.docx"), 1u << 20);
    const auto got = extract_text(dir / "bomba.docx", kNoLimit, 2);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->text, "");

    // Cut inside a tag, the same bomb is damaged.
    std::string in_tag = "<w:document><w:body><w:p a=\"";
    // Here the limit falls inside a quoted attribute value, so the reader sees data that ends
    // within a tag.
    in_tag += std::string(40u << 20, 'x');
    in_tag += "\"/></w:body></w:document>";
    test::make_docx(dir / "bomba-tag.docx", in_tag);
    const auto cut = extract_text(dir / "bomba-tag.docx", kNoLimit, 2);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ExtractErrorKind::Damaged);
}

}  // namespace
}  // namespace norvik::extract
