/*
 * Checks how a model's raw answer becomes a Classification, and how the helpers for dates,
 * amounts, senders and categories treat single values. answer_with() builds a complete answer in
 * which a test replaces the members it cares about, and parsed() runs it through
 * parse_classification with a fixed file name. Most tests are tables of input and expected result,
 * often followed by one or two full answers that prove the parser really uses the helper. The
 * common rule is that an answer fails only if it can't be read or has no file object; a bad field
 * is dropped or gets a default.
 */
#include <gtest/gtest.h>

#include "core/language.h"
#include "core/text_util.h"
#include "llm/classify/parse.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

// A well-formed answer whose file object members can be replaced one at a time.
std::string answer_with(const json& file_members, const json& root_members = json::object()) {
    // The originale given here must not turn up in any result, since the parser takes the file
    // name from its caller.
    json file = {{"originale", "ignorato.pdf"}, {"tipo", "bolletta"}, {"mittente", "Luce Viva"},
                 {"data_documento", "2024-03-15"}, {"scadenze", json::array()}, {"parole_chiave", json::array()},
                 {"riassunto", "Bolletta della luce."}, {"nuovo_nome", "bolletta_luce_viva_marzo_2024"}, {"importo", 12.5}};
    // Members are replaced by key, so the rest of the answer stays valid. A root member named
    // "file" would replace the whole array built above.
    for (const auto& [key, value] : file_members.items()) file[key] = value;
    json root = {{"file", json::array({file})}, {"categoria", "fatture"}, {"nome_cartella", "Bollette luce"}};
    for (const auto& [key, value] : root_members.items()) root[key] = value;
    return root.dump();
}

// A failed parse is recorded as a test failure and an empty Classification is returned, so the
// caller's checks go on without reading a missing value. ASSERT can't be used here because it
// needs a function returning void.
Classification parsed(const std::string& answer) {
    auto got = parse_classification(answer, "Scan 001.pdf");
    EXPECT_TRUE(got) << (got ? "" : got.error().display());
    return got ? *got : Classification{};
}

TEST(ParseClassification, ReadsAWellFormedAnswer) {
    const Classification c = parsed(answer_with({}));
    EXPECT_EQ(c.category, Category::fatture);
    EXPECT_EQ(c.folder_name, "Bollette luce");
    EXPECT_EQ(c.analysis.originale, "Scan 001.pdf");
    EXPECT_EQ(c.analysis.nuovo_nome, "bolletta_luce_viva_marzo_2024");
    EXPECT_EQ(c.analysis.tipo, "bolletta");
    EXPECT_EQ(c.analysis.mittente, "Luce Viva");
    EXPECT_EQ(c.analysis.data_documento, "2024-03-15");
    // The answer gives 12.5 euros, and the result holds whole cents.
    EXPECT_EQ(c.analysis.importo_centesimi, 1250);
    EXPECT_EQ(c.analysis.riassunto, "Bolletta della luce.");
}

TEST(ParseClassification, FindsTheObjectInsideOtherText) {
    // The object has to be found between a sentence in front and a closing fence behind.
    const std::string fenced = "Ecco la classificazione:\n```json\n" + answer_with({}) + "\n```\n";
    EXPECT_EQ(parsed(fenced).category, Category::fatture);
}

TEST(ParseClassification, OnlyUnreadableAnswersFail) {
    struct Case {
        std::string answer;
        std::string text;  // a prefix of the error text
    };
    // The table covers text without JSON, a cut-off object, roots that aren't objects, and a
    // "file" that is missing, empty or holds no object. The expected text is only a prefix,
    // because the rest of the JSON library's message depends on the input.
    const Case cases[] = {
        {"Non lo so proprio.", "[json.exception.parse_error.101] parse error at line 1, column 1"},
        {R"({"file": [ {"tipo": "x"} )", "[json.exception.parse_error"},
        {R"([1, 2])", "la risposta non è un oggetto"},
        {R"("testo")", "la risposta non è un oggetto"},
        {R"({"categoria": "lavoro"})", "manca l'analisi del file"},
        {R"({"file": []})", "manca l'analisi del file"},
        {R"({"file": ["testo"]})", "manca l'analisi del file"},
        {R"({"file": "testo"})", "manca l'analisi del file"},
        // Valid JSON beyond what a double holds: unreadable, never an exception.
        {R"({"file":{"importo":1e400}})", "[json.exception.out_of_range.406] number overflow"},
        {R"({"file":{"importo":-1e400}})", "[json.exception.out_of_range.406] number overflow"},
        // The reader's description quotes what it read, up to half a character.
        {"{\"file\": {\"tipo\": tr\xC3\xA8}}", "[json.exception.parse_error.101]"},
        {"{\"file\": {\"tipo\": \"\xFF\"}}", "[json.exception.parse_error.101]"},
        // Nesting no answer has, refused before anything goes down it.
        {R"({"file":{"parole_chiave":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}",
         "JSON annidato oltre 128 livelli"},
    };
    for (const auto& c : cases) {
        const auto got = parse_classification(c.answer, "a.pdf");
        ASSERT_FALSE(got) << c.answer;
        EXPECT_EQ(got.error().kind, ClassifyErrorKind::Json);
        EXPECT_TRUE(got.error().text.starts_with(c.text)) << c.answer << " -> " << got.error().text;
        // The library's message can quote a stray byte or half of a two-byte character, and the
        // error text must still come out as valid UTF-8.
        EXPECT_TRUE(is_valid_utf8(got.error().text)) << got.error().text;
    }
    // A bare object is accepted in place of the array. The unknown member is ignored, the missing
    // category becomes altro and the missing name stays empty, while tipo is lower-cased.
    const auto object_file = parse_classification(R"({"file": {"tipo": "Verbale"}, "file2": 1})", "a.pdf");
    ASSERT_TRUE(object_file);
    EXPECT_EQ(object_file->analysis.tipo, "verbale");
    EXPECT_EQ(object_file->category, Category::altro);
    EXPECT_EQ(object_file->analysis.nuovo_nome, "");
}

TEST(ParseClassification, RepeatedKeysKeepTheLastValue) {
    const auto got = parse_classification(R"({"file": {}, "categoria": "lavoro", "categoria": "scuola"})", "a.pdf");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->category, Category::scuola);
}

TEST(CategoryFromAnswer, LooksUpTheTrimmedLowerCaseValue) {
    // Singular, plural and English words map to the same category. An unknown word such as
    // "bills", or a value that isn't text, falls back to altro instead of failing.
    const std::pair<json, Category> cases[] = {
        {"Invoice ", Category::fatture}, {"viaggi", Category::viaggio}, {"TRAVEL", Category::viaggio},
        {"fattura", Category::fatture},  {"work", Category::lavoro},    {"School", Category::scuola},
        {"personal", Category::personale}, {"Altro", Category::altro},  {"other", Category::altro},
        {"bills", Category::altro},      {5, Category::altro},          {"", Category::altro},
    };
    for (const auto& [value, category] : cases) EXPECT_EQ(category_from_answer(&value), category) << value.dump();
    // A null pointer stands for a member that the answer doesn't have.
    EXPECT_EQ(category_from_answer(nullptr), Category::altro);
}

TEST(ParseClassification, KeywordsAreSplitLowerCasedDistinctAndAtMostEight) {
    // One entry can hold several keywords, split at commas and semicolons. The second "luce" is a
    // repeat, and the number and the blank entry are dropped, which leaves three.
    auto c = parsed(answer_with({{"parole_chiave", json::array({"Bolletta, Luce; gas", "luce", 5, "  "})}}));
    EXPECT_EQ(c.analysis.parole_chiave, (std::vector<std::string>{"bolletta", "luce", "gas"}));
    json twelve = json::array();
    for (int i = 0; i < 12; ++i) twelve.push_back("parola" + std::to_string(i));
    c = parsed(answer_with({{"parole_chiave", twelve}}));
    ASSERT_EQ(c.analysis.parole_chiave.size(), 8u);
    // The first eight are kept in their order, parola0 to parola7.
    EXPECT_EQ(c.analysis.parole_chiave.back(), "parola7");
    // Only an array is read, so a plain string gives no keywords even if it contains commas.
    EXPECT_TRUE(parsed(answer_with({{"parole_chiave", "a, b"}})).analysis.parole_chiave.empty());
}

TEST(ParseClassification, DeadlinesNeedAValidDateAndGetADefaultDescription) {
    {
        // The default description follows the current language, so this override sits in its own
        // block and ends before the English one begins.
        LanguageOverride it(Language::it);
        // Of the five entries, 31 February, the bare string and the numeric date are dropped. The
        // entry without a description gets the default, and the last one kept has its date
        // reordered and its inner line break collapsed to a space. Two deadlines on the same day
        // both remain.
        const auto c = parsed(answer_with({{"scadenze", json::array({{{"data", "31/02/2024"}, {"descrizione", "x"}},
                                                                     {{"data", "2024-04-30"}},
                                                                     {{"data", "30.4.2024"}, {"descrizione", "  Pagare \n la rata "}},
                                                                     "2024-05-01",
                                                                     {{"data", 20240501}}})}}));
        EXPECT_EQ(c.analysis.scadenze,
                  (std::vector<Deadline>{{"2024-04-30", "Scadenza"}, {"2024-04-30", "Pagare la rata"}}));
    }
    LanguageOverride en(Language::en);
    json fifteen = json::array();
    // The days 1 to 9 are written without a leading zero, so this also covers padding. Fifteen
    // valid entries are cut to the first ten, and an empty description is replaced like a missing
    // one.
    for (int i = 1; i <= 15; ++i) fifteen.push_back({{"data", "2024-01-" + std::to_string(i)}, {"descrizione", ""}});
    const auto c = parsed(answer_with({{"scadenze", fifteen}}));
    ASSERT_EQ(c.analysis.scadenze.size(), 10u);
    EXPECT_EQ(c.analysis.scadenze[0], (Deadline{"2024-01-01", "Deadline"}));
    EXPECT_EQ(c.analysis.scadenze[9].data, "2024-01-10");
}

TEST(NormalizeDate, YearFirstOrDayFirst) {
    // A date needs three numeric parts separated by "-", "/" or ".", with a four-digit year at
    // either end. 2100 is accepted, while 1899 and 2101 are out of range. Leap years follow the
    // full rule, so 29 February exists in 2000 but not in 1900. Signs, empty parts and a fourth
    // part are refused.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2024-3-5", "2024-03-05"},   {"05/03/2024", "2024-03-05"}, {"2024/02/29", "2024-02-29"},
        {" 2000.02.29 ", "2000-02-29"}, {"2100-12-31", "2100-12-31"}, {"0001/01/2024", std::nullopt},
        {"2023-02-29", std::nullopt}, {"1900-02-29", std::nullopt},   {"15 marzo 2024", std::nullopt},
        {"24-03-05", std::nullopt},   {"1899-12-31", std::nullopt},   {"2101-01-01", std::nullopt},
        {"2024-13-01", std::nullopt}, {"2024-04-31", std::nullopt},   {"2024-00-10", std::nullopt},
        {"2024--05", std::nullopt},   {"2024-05-05-05", std::nullopt}, {"2024-+5-05", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, date] : cases) EXPECT_EQ(normalize_date(text), date) << text;
    // A number is not read as a date, even when its digits would form one.
    EXPECT_EQ(parsed(answer_with({{"data_documento", 20240315}})).analysis.data_documento, std::nullopt);
}

TEST(OptionalText, PlaceholdersAndBlanksAreNothing) {
    // A placeholder counts only as the whole trimmed value, whatever its case, so "n/a srl" is
    // kept. The case of kept text isn't changed here; the lower-casing of tipo below belongs to
    // the parser.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {"N/A", std::nullopt},       {" Sconosciuto ", std::nullopt}, {"non specificato", std::nullopt},
        {"-", std::nullopt},         {"  ", std::nullopt},            {nullptr, std::nullopt},
        {3, std::nullopt},           {"  Fattura  ", "Fattura"},      {"n/a srl", "n/a srl"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(optional_text(&value), text) << value.dump();
    EXPECT_EQ(parsed(answer_with({{"tipo", " Fattura "}})).analysis.tipo, "fattura");
    EXPECT_EQ(parsed(answer_with({{"tipo", "N/A"}})).analysis.tipo, std::nullopt);
}

TEST(CleanSender, DropsCompanyFormsAndTamesCapitals) {
    // A company form is removed only at the end, together with a comma or hyphen before it, so
    // "Rossi SpA Servizi" is unchanged. If nothing else is left, as with "Srl", there is no
    // sender. Names in capitals are rewritten word by word, and "Luce Viva" passes through as it
    // is.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ACME ENERGIA S.P.A.", "Acme Energia"},
        {"Acme Trasporti s.r.l.", "Acme Trasporti"},
        {"STUDIO DI ARCHITETTURA", "Studio DI Architettura"},
        {"Srl", std::nullopt},
        {"ACME, S.p.A.", "Acme"},
        {"Rossi SpA Servizi", "Rossi SpA Servizi"},
        {"BANCA -SPA", "Banca"},
        {"ÉNERGIE ÉLECTRIQUE", "Énergie Électrique"},
        {"Luce Viva", "Luce Viva"},
    };
    for (const auto& [text, sender] : cases) EXPECT_EQ(clean_sender(text), sender) << text;
    EXPECT_EQ(parsed(answer_with({{"mittente", "sconosciuto"}})).analysis.mittente, std::nullopt);
    EXPECT_EQ(parsed(answer_with({{"mittente", "ACME ENERGIA S.P.A."}})).analysis.mittente, "Acme Energia");
}

TEST(TitleCaseWord, ShortWordsStayAsWritten) {
    EXPECT_EQ(title_case_word("DI"), "DI");
    // Three characters in six bytes, which shows that the length is measured in characters. Words
    // of up to three stay as written, and from four on they are changed.
    EXPECT_EQ(title_case_word("ÈÈÈ"), "ÈÈÈ");
    EXPECT_EQ(title_case_word("ÈCOLE"), "Ècole");
    // Only the letters after the first are lowered; the first one is not raised.
    EXPECT_EQ(title_case_word("aCME"), "acme");
}

TEST(ParseAmountCents, ReadsEuroAmountsInEitherNotation) {
    // With both separators present, the last one marks the decimals, so "1.234,56" and "1,234.50"
    // both work. A lone dot before three digits groups thousands, making "1.234" 1234 euros, but
    // "1,234" is ambiguous and refused. One decimal digit means tenths, so "12,5" is 1250 cents.
    // Wrong grouping, signs and trailing letters are refused. The amount must be above zero and at
    // most 1,000,000 euros, which is why "1,234,567.8" gives nothing although it is well formed.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"€ 1.234,56", 123456},   {"1,234.50", 123450},       {"1.234", 123400},        {"1,234", std::nullopt},
        {"12,5", 1250},           {"12.", 1200},              {".5", std::nullopt},     {"-12,00", std::nullopt},
        {"0,00", std::nullopt},   {"1.000.000", 100000000},   {"1.000.001", std::nullopt}, {"12 EUR", 1200},
        {"euro 12", 1200},        {"12€", 1200},              {"EUR 1 234,5", 123450},  {"1.2.3", std::nullopt},
        {"123,456.78", 12345678}, {"1,234,567.8", std::nullopt}, {"", std::nullopt},    {"€", std::nullopt},
        {"€12", 1200},            {"1,23,4", std::nullopt},   {"1234,567", std::nullopt}, {"12,5a", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"1234.567,5", std::nullopt}, {"0,01", 1},
    };
    for (const auto& [text, cents] : cases) EXPECT_EQ(parse_amount_cents(text), cents) << text;
}

TEST(ParseAmountCents, NumbersAreRoundedToCents) {
    // Halves round up, so 0.125 gives 13 cents and 0.005 gives 1. 0.004 rounds to zero and is then
    // refused like any amount that isn't positive. One million is the highest value accepted, and
    // a cent more is too much.
    const std::pair<double, std::optional<std::int64_t>> cases[] = {
        {1234.5, 123450}, {0.004, std::nullopt}, {-5, std::nullopt}, {0.005, 1}, {1'000'000, 100000000},
        {1'000'000.01, std::nullopt}, {0.125, 13},

    };
    for (const auto& [value, cents] : cases) EXPECT_EQ(amount_cents_of_number(value), cents) << value;
    // Text and numbers take different routes, and both end in cents. Null and an array give no
    // amount, and the rest of the answer still parses.
    EXPECT_EQ(parsed(answer_with({{"importo", "€ 1.234,56"}})).analysis.importo_centesimi, 123456);
    EXPECT_EQ(parsed(answer_with({{"importo", 1234.5}})).analysis.importo_centesimi, 123450);
    EXPECT_EQ(parsed(answer_with({{"importo", 12}})).analysis.importo_centesimi, 1200);
    EXPECT_EQ(parsed(answer_with({{"importo", nullptr}})).analysis.importo_centesimi, std::nullopt);
    EXPECT_EQ(parsed(answer_with({{"importo", json::array({12})}})).analysis.importo_centesimi, std::nullopt);
}

TEST(ParseClassification, TextFieldsAreCleanedAndOnlyTheSummaryIsCut) {
    const std::string long_name(300, 'n');
    // Both long texts have 300 characters. The summary is cut to 240, while the new name comes
    // through whole, so its length remains a matter for whoever uses it.
    const auto c = parsed(answer_with({{"riassunto", std::string(300, 'r')}, {"nuovo_nome", long_name}},
                                      {{"nome_cartella", "  Bollette \t luce  "}}));
    EXPECT_EQ(c.analysis.riassunto, std::string(240, 'r'));
    EXPECT_EQ(c.analysis.nuovo_nome, long_name);
    EXPECT_EQ(c.folder_name, "Bollette luce");
    // A null name becomes an empty string, because this field has no separate state for a missing
    // value.
    EXPECT_EQ(parsed(answer_with({{"nuovo_nome", nullptr}})).analysis.nuovo_nome, "");
}

// The model's names are text only: separators and ".." stay as characters for the
// naming rules to clean later; nothing here builds a path from them.
TEST(ParseClassification, NamesThatLookLikePathsStayText) {
    // Cleaning a sender removes company forms and tames capitals, but leaves slashes alone. The
    // folder name here holds a single backslash, which is kept too.
    const auto c = parsed(answer_with({{"nuovo_nome", "../../etc/passwd"}, {"mittente", "/home/x"}},
                                      {{"nome_cartella", "..\\Windows"}}));
    EXPECT_EQ(c.analysis.nuovo_nome, "../../etc/passwd");
    EXPECT_EQ(c.analysis.mittente, "/home/x");
    EXPECT_EQ(c.folder_name, "..\\Windows");
}

TEST(AnalysisToJson, NineMembersInOrderWithNulls) {
    Analysis a;
    a.originale = "a.pdf";
    a.scadenze = {{"2024-01-02", "Pagare"}};
    a.importo_centesimi = 1250;
    // Comparing the dumped text makes the member order part of the check. The order isn't
    // alphabetical, so the result must be of a JSON type that keeps insertion order. Unset
    // optional fields are written as null instead of being left out, and the amount appears in
    // cents under its own name, unlike the importo that the model sends.
    EXPECT_EQ(analysis_to_json(a).dump(),
              R"({"originale":"a.pdf","nuovo_nome":"","tipo":null,"data_documento":null,"mittente":null,"riassunto":"",)"
              R"("parole_chiave":[],"scadenze":[{"data":"2024-01-02","descrizione":"Pagare"}],"importo_centesimi":1250})");
}

}  // namespace
}  // namespace norvik::classify
