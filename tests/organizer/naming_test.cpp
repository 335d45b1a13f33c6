// File and folder names made from what people and the model wrote.
#include <gtest/gtest.h>

#include "core/language.h"
#include "languages.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "organizer/batch.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "organizer/naming/unique_names.h"
#include "support/temp_dir.h"

namespace norvik::organizer {
namespace {

using test::Languages;

// Feeds literal names to the naming functions and compares what comes back, mostly through tables
// of input and expected output. The tests go from single characters and extensions up to names
// chosen from a model's answer and numbered across a whole batch. Default names and prefixes
// depend on the folder language, which is state shared by the whole program, so tests that need
// one hold a Languages object while they run.
const std::string kEAcute = "\xC3\xA9";             // é precomposed
const std::string kEWithAccent = "e\xCC\x81";       // e + combining acute
const std::string kZeroWidth = "\xE2\x80\x8B";      // U+200B
const std::string kRightToLeft = "\xE2\x80\xAE";    // U+202E
const std::string kNoBreak = "\xC2\xA0";
const std::string kEmoji = "\xF0\x9F\x93\x84";      // 📄, four bytes

TEST(SafeFileName, CleansAndCollapses) {
    // Forbidden characters count as spaces, runs of spaces shrink to one, and dots and spaces at
    // both ends go: "../../etc" would become ".. .. etc" and then "etc". Device names are looked
    // for before the first dot, so "Nul.tar.gz" gets an underscore; "COM10.txt", with two digits,
    // doesn't. The result can be empty, and callers must cope with that.
    const std::pair<std::string, std::string> cases[] = {
        {"Fattura: luce / marzo?", "Fattura luce marzo"},
        {"a\tb\nc" + kNoBreak + "d", "a b c d"},
        {"ab" + kZeroWidth + "cd", "ab cd"},
        {"...nome..", "nome"},
        {". nome .", "nome"},
        {"nome.", "nome"},
        {"nome.pdf", "nome.pdf"},
        {"", ""},
        {"...", ""},
        {"   ", ""},
        {"?", ""},
        {"CON", "_CON"},
        {"con.pdf", "_con.pdf"},
        {"Nul.tar.gz", "_Nul.tar.gz"},
        {"COM1.txt", "_COM1.txt"},
        {"lpt\xC2\xB2", "_lpt\xC2\xB2"},
        {"AUX .pdf", "_AUX .pdf"},
        {"COM10.txt", "COM10.txt"},
        {"Console", "Console"},
        {"CONIN", "CONIN"},
        {"COM", "COM"},
        {"..\\..\\etc", "etc"},
        {"/etc/passwd", "etc passwd"},
        {kRightToLeft + "fdp.exe", "fdp.exe"},
        {kEWithAccent, kEAcute},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in, 100), out) << in;
}

TEST(SafeFileName, CutsByCharactersAndBytes) {
    // The underscore counts towards the limit: "_CON" is four characters, so a limit of three
    // leaves "_CO", which is no longer a device name.
    EXPECT_EQ(safe_file_name("CON", 3), "_CO");
    EXPECT_EQ(safe_file_name(std::string(150, 'a'), 100), std::string(100, 'a'));
    EXPECT_EQ(safe_file_name(std::string(100, 'a'), 100), std::string(100, 'a'));
    // The cut can leave a space or a dot at the end, so the ends are trimmed again after it: 101
    // characters cut to 100 end in a space, and 99 remain.
    EXPECT_EQ(safe_file_name(std::string(99, 'a') + " b", 100), std::string(99, 'a'));
    EXPECT_EQ(safe_file_name(std::string(99, 'a') + ".b", 100), std::string(99, 'a'));
    // A hundred emoji are four hundred bytes: cut between characters to fit a
    // temporary copy's name and a number within 255 bytes.
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += kEmoji;
    const std::string cut = safe_file_name(emoji, 100);
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_EQ(cut.size() % 4, 0u);
    // The dot and the suffix add 20 bytes, which leaves 235 for the name. With four-byte
    // characters that means at most 58 of them, 232 bytes.
    EXPECT_LE(("." + cut + ".norvik-tmp_9999999").size(), 255u);
}

TEST(DefaultDocumentName, FollowsTheFolderLanguage) {
    // The interface is English here and the default still comes out Italian: the folder language
    // decides.
    Languages l(Language::en, Language::it);
    EXPECT_EQ(default_document_name("", 100), "Documento");
    EXPECT_EQ(default_document_name("?", 100), "Documento");
    Languages e(Language::it, Language::en);
    EXPECT_EQ(default_document_name("...", 100), "Document");
    EXPECT_EQ(default_document_name("ok", 100), "ok");
}

TEST(ReservedAndForbidden, Tables) {
    for (const char* name : {"CON", "prn", "Aux", "NUL", "CONIN$", "conout$", "COM0", "LPT9", "com\xC2\xB9", "LPT\xC2\xB3"}) {
        EXPECT_TRUE(is_reserved_name(name)) << name;
    }
    // The check wants the bare stem: "con.txt" isn't reserved here, so the extension has to be
    // taken off before asking. A port name needs exactly one digit after COM or LPT.
    for (const char* name : {"COM10", "LPT", "COM", "CONSOLE", "con.txt", "COMx", ""}) {
        EXPECT_FALSE(is_reserved_name(name)) << name;
    }
    for (char32_t c : {U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*', U'\0', U'\x1F', U'\x7F', U'\x9F',
                       U'\u200B', U'\u200F', U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\uFEFF'}) {
        EXPECT_TRUE(is_forbidden_char(c)) << static_cast<std::uint32_t>(c);
    }
    // U+2010 and U+2070 come right after U+200F and U+2069, which are forbidden, and so mark where
    // those ranges stop.
    for (char32_t c : {U'a', U' ', U'.', U'\u00E8', U'\U0001F4C4', U'\u2070', U'\u2010'}) {
        EXPECT_FALSE(is_forbidden_char(c)) << static_cast<std::uint32_t>(c);
    }
}

TEST(SplitAndCleanExtension, Rules) {
    struct Case {
        std::string name, stem;
        std::optional<std::string> extension;
    };
    // The last dot splits the name, unless it is the first or the last character; then the whole
    // name is the stem and the extension is absent, which is not the same as empty.
    const Case cases[] = {
        {".profile", ".profile", std::nullopt}, {"report.", "report.", std::nullopt},
        {"a.b.c", "a.b", "c"},                  {"LEGGIMI", "LEGGIMI", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto s = split_extension(c.name);
        EXPECT_EQ(s.stem, c.stem) << c.name;
        EXPECT_EQ(s.extension ? std::optional<std::string>(*s.extension) : std::nullopt, c.extension) << c.name;
    }
    EXPECT_EQ(clean_extension("p-d_f"), "pdf");
    EXPECT_EQ(clean_extension("PDF"), "pdf");
    EXPECT_EQ(clean_extension("abcdefghijklmnopqrstu"), "abcdefghijklmnop");
    EXPECT_EQ(clean_extension("\xC3\x88X"), "\xC3\xA8x");
}

TEST(ValidDocumentDate, OnlyRealDatesFrom1900To2100) {
    // Dates need four, two and two digits, with spaces around them allowed. The day is checked
    // against the real month: 2000 is divisible by 400 and has a 29 February, 2100 isn't and has
    // none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"2024-02-29", "2024-02-29"}, {" 2024-03-15 ", "2024-03-15"}, {"2023-02-29", std::nullopt},
        {"2100-02-29", std::nullopt}, {"2000-02-29", "2000-02-29"},   {"1899-12-31", std::nullopt},
        {"2101-01-01", std::nullopt}, {"2024-13-01", std::nullopt},   {"2024-04-31", std::nullopt},
        {"2024-4-01", std::nullopt},  {"15/03/2024", std::nullopt},   {"2024-00-10", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(valid_document_date(in), out) << in;
    EXPECT_EQ(valid_document_date(std::nullopt), std::nullopt);
}

classify::Analysis analysis(std::string new_name, std::optional<std::string> date = std::nullopt,
                            std::optional<std::string> type = std::nullopt,
                            std::optional<std::string> sender = std::nullopt) {
    classify::Analysis a;
    a.nuovo_nome = std::move(new_name);
    a.data_documento = std::move(date);
    a.tipo = std::move(type);
    a.mittente = std::move(sender);
    return a;
}

TEST(ProposedFileName, DatedModelOrOriginal) {
    Languages l(Language::it, Language::it);
    struct Case {
        classify::Analysis a;
        std::string original, expected;
    };
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += kEmoji;
    // Date, type and sender form the name when all three are usable; 30 February, a blank type or
    // a sender of "?" send it back to the model's own name. The extension is the original file's,
    // lowered, so "Fattura.PDF" for a .docx becomes "Fattura.docx". If the model's name cleans to
    // nothing, the original's stem is tried, then the default.
    const Case cases[] = {
        {analysis("bolletta", "2024-03-15", "Bolletta luce", "Studio Legale"), "scansione003.PDF",
         "2024-03-15_bolletta-luce_Studio-Legale.pdf"},
        {analysis("bolletta_luce_marzo_2024", "2024-02-30", "Bolletta luce", "Studio Legale"), "scansione003.PDF",
         "bolletta_luce_marzo_2024.pdf"},
        {analysis("solo_nome", "2024-03-15"), "x.pdf", "solo_nome.pdf"},
        {analysis("solo_nome", "2024-03-15", "   ", "?"), "x.pdf", "solo_nome.pdf"},
        {analysis("Fattura.PDF"), "x.docx", "Fattura.docx"},
        {analysis("verbale_v1.2"), "x.pdf", "verbale_v1.2.pdf"},
        {analysis("nome"), "LEGGIMI", "nome"},
        {analysis("nome"), "report.tar.gz", "nome.gz"},
        {analysis(""), "Scan 12.pdf", "Scan 12.pdf"},
        {analysis(""), ". . ..pdf", "Documento.pdf"},
        {analysis("x", "2024-01-02", "Nota di Credito", "Tipografia & Figli S.r.l."), "a.pdf",
         "2024-01-02_nota-di-credito_Tipografia-&-Figli-S.r.l.pdf"},
        // What a hostile model may answer never leaves the folder or hides.
        {analysis("../x"), "a.pdf", "x.pdf"},
        {analysis("/etc"), "a.pdf", "etc.pdf"},
        {analysis("..."), "a.pdf", "a.pdf"},
        {analysis(kRightToLeft + "gpj.exe"), "a.pdf", "gpj.exe.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_file_name(c.a, c.original), c.expected) << c.a.nuovo_nome;

    const std::string long_name = proposed_file_name(analysis(emoji), "a.pdf");
    EXPECT_TRUE(long_name.ends_with(".pdf"));
    EXPECT_LE(long_name.size(), kMaxNameBytes);
    EXPECT_TRUE(is_valid_utf8(long_name));
}

TEST(ToCheckFileName, PrefixFollowsTheFolderLanguage) {
    {
        Languages l(Language::en, Language::it);
        EXPECT_EQ(to_check_file_name("Scan 12.pdf"), "da_verificare_Scan 12.pdf");
        EXPECT_EQ(to_check_file_name(".pdf"), "da_verificare_pdf");
    }
    Languages l(Language::it, Language::en);
    EXPECT_EQ(to_check_file_name("???.PDF"), "to_check_Document.pdf");
}

TEST(NameKey, ComposesAndLowersWithoutFolding) {
    EXPECT_EQ(name_key("Fattura.PDF"), name_key("fattura.pdf"));
    EXPECT_EQ(name_key(kEAcute), name_key(kEWithAccent));
    // The literal is split because "e" is a hex digit and would be read as part of the escape.
    // Lowering keeps ß as it is, so these two stay different names.
    EXPECT_NE(name_key("STRASSE.txt"), name_key("stra\xC3\x9F" "e.txt"));
    EXPECT_EQ(name_key("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
}

TEST(UniqueNameIn, NumbersFromTwoBeforeTheExtension) {
    // The set holds keys, not names: an entry put in without name_key would miss matches that
    // differ in letter case.
    const TakenNames taken{name_key("Fattura.PDF"), name_key("fattura_2.pdf"), name_key("LEGGIMI"),
                           name_key(".profile"), name_key("nota.")};
    // "fattura.pdf" meets the key of "Fattura.PDF", then that of "fattura_2.pdf", and stops at 3.
    // Names without an extension take the number at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"fattura.pdf", "fattura_3.pdf"}, {"LEGGIMI", "LEGGIMI_2"},   {".profile", ".profile_2"},
        {"nota.", "nota._2"},             {"libero.pdf", "libero.pdf"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unique_name_in(in, taken), out) << in;
    EXPECT_EQ(unique_name_in("fattura.pdf", {}), "fattura.pdf");
    // It reserves nothing: asking twice gives the same answer.
    EXPECT_EQ(unique_name_in("fattura.pdf", taken), unique_name_in("fattura.pdf", taken));
}

TEST(ExistingNames, EveryKindOfEntryOneLevel) {
    norvik::test::TempDir dir;
    norvik::test::write_file(dir / "fattura.pdf", "a");
    norvik::test::write_file(dir / "fattura_2.pdf", "b");
    std::filesystem::create_directories(dir / "fattura_3.pdf");
    norvik::test::write_file(dir / "sotto" / "profondo.pdf", "c");
    norvik::test::write_file(dir / "non\xFF" "utf8.pdf", "d");
    const TakenNames taken = existing_names(dir.path());
    // Three invoice entries, one of them a folder, plus "sotto" and the name that isn't UTF-8 make
    // five; the file inside "sotto" isn't counted.
    EXPECT_EQ(taken.size(), 5u);
    EXPECT_TRUE(taken.contains(name_key("sotto")));
    EXPECT_FALSE(taken.contains(name_key("profondo.pdf")));
    EXPECT_TRUE(taken.contains("non\xEF\xBF\xBDutf8.pdf"));
    EXPECT_EQ(unique_name_in("Fattura.pdf", taken), "Fattura_4.pdf");
    EXPECT_TRUE(existing_names(dir / "assente").empty());
}

TEST(UniqueNamesTask, AgainstTheFolderAndEarlierItems) {
    norvik::test::TempDir dir;
    norvik::test::write_file(dir / "Fattura.PDF", "a");
    PendingBatch batch;
    for (const char* name : {"fattura.pdf", "fattura.pdf", "altro.txt", "ALTRO.txt"}) {
        BatchItem item;
        item.proposed_name = name;
        item.status = ItemStatus::duplicate;
        batch.items.push_back(item);
    }
    // Names are checked against the folder and against those given earlier in the batch: the first
    // takes 2 because of "Fattura.PDF", the second 3, and "ALTRO.txt" meets "altro.txt". Items
    // marked duplicate are numbered as well.
    const PendingBatch out = unique_names_task(batch, dir.path());
    std::vector<std::string> names;
    for (const auto& item : out.items) names.push_back(item.proposed_name);
    EXPECT_EQ(names, (std::vector<std::string>{"fattura_2.pdf", "fattura_3.pdf", "altro.txt", "ALTRO_2.txt"}));
}

}  // namespace
}  // namespace norvik::organizer
