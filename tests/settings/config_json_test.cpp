// Reading and writing the text of config.json.
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core/text_util.h"
#include "settings/config_fields.h"
#include "settings/config_reader.h"
#include "settings/config_writer.h"
#include "settings/fixtures.h"

namespace norvik {
namespace {
using namespace std::string_literals;

// A refused text is recorded as a non-fatal failure and a plain `Config{}` comes back, so the
// calling test runs on and its later comparisons may fail as well.
Config read_ok(std::string_view text) {
    auto c = deserialize_config(text);
    EXPECT_TRUE(c) << text << "\n-> " << (c ? "" : c.error().message);
    return c ? *c : Config{};
}

// Counterpart of `read_ok`: on a refusal the failure is recorded and an empty string is returned,
// so a golden comparison after it fails too instead of touching a missing value.
std::string write_ok(const Config& c) {
    auto text = serialize_config(c);
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? *text : std::string{};
}

TEST(ConfigDefaults, MatchTheDesignedValues) {
    const Config c = default_config();
    // The model section is compared with the catalogue entry first; the literal size and file name
    // after it make a change to that entry show up here, where the comparison alone would follow
    // it silently.
    EXPECT_EQ(c.model, model_config_from_catalogue(kSmallModel));
    EXPECT_EQ(c.model.size, 2147023008u);
    EXPECT_EQ(c.model.file_name, "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf");
    EXPECT_EQ(std::string(c.chat.personality),
              "Sei Norvik, una zirla rossa adulta che vive sul desktop dell'utente e lo aiuta a tenere in ordine i "
              "documenti. Parli in italiano con tono sobrio e cordiale, con un filo di ironia, mai infantile. "
              "Rispondi in 2-4 frasi brevi e utili, senza elenchi lunghi, senza markdown e senza emoji. Se non sai "
              "una cosa lo dici chiaramente: non inventi fatti, nomi, numeri, date o link.");
    EXPECT_EQ(c.watch, default_watch_config());
    EXPECT_EQ(c.ocr, default_ocr_config());
    EXPECT_EQ(c.pet, default_pet_config());
    // No folder language is chosen by the defaults. The load at start fills it in, which it can
    // only do while "not set" stays distinct from a language.
    EXPECT_FALSE(c.organizer.folder_language);
    EXPECT_FALSE(c.ui.welcome_done);
}

TEST(ConfigWriter, DefaultsGiveTheGoldenText) {
    const std::string text = write_ok(default_config());
    // Compared byte for byte, so a change in field order, indentation or number format breaks this
    // test even when the text still reads back to the same values.
    EXPECT_EQ(text, test::settings_fixture("defaults.json"));
    EXPECT_TRUE(text.starts_with("{\n  \"model\""));
    // The text stops at the closing brace, with no newline after it.
    EXPECT_TRUE(text.ends_with("}") && !text.ends_with("\n}\n"));
}

TEST(ConfigReader, EmptyObjectIsTheDefaults) {
    EXPECT_EQ(read_ok("{}"), default_config());
    // All four white space characters of JSON are accepted before and after the object, and a
    // blank inside the empty object changes nothing.
    EXPECT_EQ(read_ok(" \t\r\n{ }\r\n\t "), default_config());
}

TEST(ConfigReader, MessyInputIsNormalisedToTheGoldenText) {
    // The fixture goes through the reader and then the writer, so one comparison covers both: what
    // the reader drops or replaces must be gone from the rewritten text.
    const Config c = read_ok(test::settings_fixture("messy_input.json"));
    EXPECT_EQ(write_ok(c), test::settings_fixture("messy_normalised.json"));
    // Spot checks of rules the golden text shows only indirectly.
    EXPECT_EQ(c.ui.language, UiLanguage::automatic);            // "EN" is not a value: auto
    EXPECT_EQ(c.pet.activity, PetActivity::normale);            // "Calma" likewise
    EXPECT_EQ(c.organizer.destinations.at(Category::lavoro), "Lavoro \"X\"\\\u00fc");  // later one wins
    // A root that is present but empty is a value of its own and must not collapse into "not set";
    // hence the check for presence before the one for emptiness.
    EXPECT_TRUE(c.organizer.destination_root && c.organizer.destination_root->empty());
    EXPECT_TRUE(c.watch.extensions.empty());
    EXPECT_EQ(c.model.url, kSmallModel.url);  // only file_name was given
}

TEST(ConfigRoundTrip, WrittenTextReadsBackEqualAndRewritesIdentically) {
    // Starts from the defaults and moves many fields to the edge of their type or to text that
    // needs escaping, so that a loss in either direction breaks the equality below.
    Config c = default_config();
    c.llm.seed = std::numeric_limits<std::int64_t>::min();
    c.llm.temperature = 0.3f;
    c.llm.ctx_size = std::numeric_limits<std::uint32_t>::max();
    // 18446744073709551615 has no exact double, which would round it up to 2^64. The value
    // survives only if integers are written and read as integers all the way.
    c.extract.max_chars = std::numeric_limits<std::uint64_t>::max();
    c.sound.volume = 1e-7f;
    c.organizer.destinations = {{Category::altro, "A"}, {Category::lavoro, "L/{anno}"}};
    c.organizer.host_paths_machine = "pc\\mario";
    c.organizer.folder_language = Language::en;
    c.watch.folder = "/media/mario/CHIAVETTA/Scaricati \"nuovi\"";
    c.search.roots = {"/a", "/b c"};
    c.ui.welcome_done = false;
    c.ui.language = UiLanguage::it;
    c.pet.size = PetSize::piccola;
    c.llm.gpu = GpuMode::off;
    // The NUL is appended as a single character because a `std::string` built from a plain literal
    // would stop at it. The space after `\x7f` ends the hex escape; without it the `f` of "fine"
    // would be taken as another digit.
    c.chat.personality = std::string("tab\tnul") + '\0' + "\x1f\x7f fine";
    const std::string text = write_ok(c);
    const Config back = read_ok(text);
    EXPECT_EQ(back, c);
    // Writing once more shows that the text is stable: a second save of an unchanged configuration
    // yields the same bytes.
    EXPECT_EQ(write_ok(back), text);
}

// Each case reads one short text and puts a predicate to the whole configuration, so a case can
// also look at fields that its text doesn't mention.
TEST(ConfigReader, ReadingRules) {
    struct Case {
        const char* text;
        std::function<bool(const Config&)> holds;
    };
    const Case cases[] = {
        {R"({"pet":{"size":"grande"}})",
         [](const Config& c) {
             PetConfig want = default_pet_config();
             want.size = PetSize::grande;
             // Putting the default pet back into a copy leaves the other sections as they were
             // read; equality with the defaults then proves that setting `size` touched nothing
             // outside `pet`.
             Config rest = c;
             rest.pet = default_pet_config();
             return c.pet == want && rest == default_config();
         }},
        {R"({"model":{"file_name":"x.gguf"}})",
         [](const Config& c) {
             // Missing fields are filled one by one, not per section: a file name alone is
             // combined with the default model's address, hash and size.
             return c.model.file_name == "x.gguf" && c.model.url == kSmallModel.url &&
                    c.model.sha256 == kSmallModel.sha256 && c.model.size == kSmallModel.size;
         }},
        {R"({"x":{"a":[1,{"b":null}]},"pet":{"y":[],"z":3.5,"tricks":false},"w":"s"})",
         [](const Config& c) { return !c.pet.tricks; }},
        {R"({"pet":{"size":"Grande","activity":"Calma"}})",
         [](const Config& c) { return c.pet.size == PetSize::normale && c.pet.activity == PetActivity::normale; }},
        {R"({"ui":{"language":"EN"}})", [](const Config& c) { return c.ui.language == UiLanguage::automatic; }},
        {R"({"ui":{"language":"fr"}})", [](const Config& c) { return c.ui.language == UiLanguage::automatic; }},
        {R"({"ui":{"language":""}})", [](const Config& c) { return c.ui.language == UiLanguage::automatic; }},
        {R"({"ui":{"language":"en"}})", [](const Config& c) { return c.ui.language == UiLanguage::en; }},
        {R"({"organizer":{"destinations":{"lavoro":"a","lavoro":"b"}}})",
         [](const Config& c) { return c.organizer.destinations.at(Category::lavoro) == "b"; }},
        {R"({"sound":{"volume":1}})", [](const Config& c) { return c.sound.volume == 1.0f; }},
        {R"({"sound":{"volume":-2.5E-1}})", [](const Config& c) { return c.sound.volume == -0.25f; }},
        {R"({"llm":{"seed":-7}})", [](const Config& c) { return c.llm.seed == -7; }},
        {R"({"llm":{"seed":-9223372036854775808}})",
         [](const Config& c) { return c.llm.seed == std::numeric_limits<std::int64_t>::min(); }},
        {R"({"llm":{"ctx_size":4294967295}})", [](const Config& c) { return c.llm.ctx_size == 4294967295u; }},
        {R"({"extract":{"max_chars":18446744073709551615}})",
         [](const Config& c) { return c.extract.max_chars == std::numeric_limits<std::uint64_t>::max(); }},
        {R"({"search":{"max_depth":-0}})", [](const Config& c) { return c.search.max_depth == 0; }},
        {R"({"ui":{"welcome_done":null}})", [](const Config& c) { return !c.ui.welcome_done; }},
        {R"({"ui":{"welcome_done":false}})", [](const Config& c) { return c.ui.welcome_done == false; }},
        {R"({"watch":{"extensions":[]}})", [](const Config& c) { return c.watch.extensions.empty(); }},
        {R"({"organizer":{"destination_root":""}})",
         [](const Config& c) { return c.organizer.destination_root == std::filesystem::path(); }},
        {R"({"organizer":{"folder_language":"en"}})",
         [](const Config& c) { return c.organizer.folder_language == Language::en; }},
        {R"({"llm":{"gpu":"off"}})", [](const Config& c) { return c.llm.gpu == GpuMode::off; }},
        {R"({"llm":{"threads":2}})", [](const Config& c) { return c.llm.threads == 2; }},
        {"{\"chat\":{\"personality\":\"\\u00e8\\ud83d\\ude00\\/\"}}",
         [](const Config& c) { return c.chat.personality == "\u00e8\U0001F600/"; }},
    };
    for (const auto& c : cases) {
        auto got = deserialize_config(c.text);
        // Fatal, because the predicate below dereferences the result. The first refused text
        // therefore ends the whole loop.
        ASSERT_TRUE(got) << c.text << " -> " << got.error().message;
        EXPECT_TRUE(c.holds(*got)) << c.text;
    }
}

TEST(ConfigReader, MalformedTextsAreErrorsWithAPosition) {
    struct Case {
        // Holds the length as well as the bytes. The cases with the `s` suffix contain NUL
        // characters, and a `const char*` would cut them off at the first one, turning some into
        // valid texts.
        std::string text;
        std::string fault;  // a fragment of the description
    };
    // Several cases sit one step past a limit: 4294967296 is 2^32, 18446744073709551616 is 2^64,
    // 9223372036854775808 is 2^63, and 1e39 exceeds the largest float, about 3.4e38. A number of
    // the wrong kind is an invalid type (`8.0` for u32), one out of range an invalid value (`-1`).
    // Skipped content is still checked: bad UTF-8 under the unknown key `zz` is an error, and 200
    // nested arrays under `x` reach the recursion limit, while the same arrays at the top level
    // already fail on their type.
    const Case cases[] = {
        {"", "unexpected end of input"},
        {"garbage", "invalid literal"},
        {"{\"llm\":{}", "unexpected end of input"},
        {"{} x", "expected end of input"},
        {"{}{}", "expected end of input"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"\"text\"", "invalid type: string \"text\", expected struct Config"},
        {"42", "expected struct Config"},
        {"null", "invalid type: null, expected struct Config"},
        {"[]", "invalid type: sequence, expected struct Config"},
        {R"({"pet":null})", "invalid type: null, expected struct PetConfig"},
        {R"({"pet":[]})", "expected struct PetConfig"},
        {R"({"llm":"x"})", "expected struct LlmConfig"},
        {R"({"llm":{},"llm":{}})", "duplicate field `llm`"},
        {R"({"pet":{"tricks":true,"tricks":true}})", "duplicate field `tricks`"},
        {R"({"pet":{"tricks":null}})", "invalid type: null, expected a boolean"},
        {R"({"pet":{"tricks":"true"}})", "expected a boolean"},
        {R"({"search":{"max_depth":8.0}})", "invalid type: floating point `8.0`, expected u32"},
        {R"({"search":{"max_depth":8e0}})", "floating point `8e0`"},
        {R"({"search":{"max_depth":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"search":{"max_depth":"8"}})", "invalid type: string \"8\", expected u32"},
        {R"({"llm":{"ctx_size":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"extract":{"max_chars":18446744073709551616}})", "invalid value: integer `18446744073709551616`"},
        {R"({"llm":{"seed":9223372036854775808}})", "expected i64"},
        {R"({"llm":{"seed":1.5}})", "expected i64"},
        {R"({"sound":{"volume":"0.5"}})", "expected f32"},
        {R"({"sound":{"volume":1e39}})", "invalid value: floating point `1e39`, expected f32"},
        {R"({"llm":{"gpu":"on"}})", "unknown variant `on`, expected `auto` or `off`"},
        {R"({"llm":{"gpu":"Auto"}})", "unknown variant `Auto`"},
        {R"({"pet":{"size":3}})", "expected a string"},
        {R"({"organizer":{"folder_language":"de"}})", "unknown variant `de`"},
        {R"({"organizer":{"destinations":{"lavori":"x"}}})", "lavori"},
        {R"({"organizer":{"destinations":{"lavoro":1}}})", "expected a string"},
        {R"({"organizer":{"destinations":[]}})", "invalid type: sequence, expected a map"},
        {R"({"watch":{"extensions":"pdf"}})", "expected a sequence"},
        {R"({"watch":{"extensions":[1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"watch":{"extensions":[["pdf"]]}})", "invalid type: sequence, expected a string"},
        {R"({"watch":{"extensions":null}})", "expected a sequence"},
        {R"({"watch":{"folder":{}}})", "invalid type: map, expected a string"},
        {R"({"model":{"size":-5}})", "expected u64"},
        {"{\"chat\":{\"personality\":\"\xC3\x28\"}}", "UTF-8"},
        {"{\"zz\":\"\xFF\"}", "UTF-8"},
        {"{\"\xE0\x80\x80\":1}", "UTF-8"},
        {"{\"chat\":{\"personality\":\"\\ud800\"}}", "surrogate"},
        {"{\"chat\":{\"personality\":\"a\nb\"}}", "control character"},
        {"{\"a\":1,}", "expected string literal"},
        {"{'a':1}", "invalid literal"},
        {"{\"a\":01}", "syntax error"},
        {"{/*c*/}", "invalid literal"},
        {std::string(200, '[') + std::string(200, ']'), "expected struct Config"},
        {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded"},
        // A NUL byte is not white space and ends nothing: what follows it is still the file.
        {"{\"llm\":{\"seed\":5}}\0"s, "NUL"},
        {"{\"llm\":{\"seed\":5}}\0{\"llm\":{\"seed\":7}}"s, "NUL"},
        {"{\"llm\":{\"seed\":5}\0}"s, "NUL"},
        {"\0"s, "NUL"},
        {"{}\n\0\n"s, "NUL"},
        {"{\"chat\":{\"personality\":\"a\0b\"}}"s, "NUL"},
    };
    for (const auto& c : cases) {
        auto got = deserialize_config(c.text);
        ASSERT_FALSE(got) << c.text;
        const auto& err = got.error();
        EXPECT_NE(err.message.find(c.fault), std::string::npos) << c.text << "\n-> " << err.message;
        EXPECT_NE(err.message.find(" at line "), std::string::npos) << err.message;
        // Lines and columns count from 1, even for the empty text.
        EXPECT_GE(err.line, 1u);
        EXPECT_GE(err.column, 1u);
        // Descriptions quote parts of the input, and some inputs here hold broken UTF-8, so the
        // message must not pass those bytes on as they are.
        EXPECT_TRUE(is_valid_utf8(err.message)) << "the message goes to the log";
        // The twin for raw bytes judges every text the same way.
        EXPECT_FALSE(deserialize_config_for_save(c.text)) << c.text;
    }
}

// A settings text may come from a page: a wrong value of a megabyte is
// quoted by its first 64 characters only.
TEST(ConfigReader, AnErrorQuotesOnlyTheStartOfAHugeValue) {
    const std::string sevens(1'000'000, '7');
    // The ellipsis comes on top of the 64 characters and takes three bytes in UTF-8.
    const std::string shown = std::string(64, '7') + "…";
    // The limit counts what is quoted, including any prefix. In the second case `0.` uses two of
    // the 64 characters, leaving 62 sevens; in the last, an unterminated string, the opening quote
    // uses one, leaving 63.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"search":{"max_depth":")" + sevens + R"("}})",
         "invalid type: string \"" + shown + "\", expected u32 at line 1"},
        {R"({"search":{"max_depth":0.)" + sevens + "}}",
         "invalid type: floating point `0." + std::string(62, '7') + "…`, expected u32 at line 1"},
        // The reader's own descriptions quote what it read.
        {R"({"search":{"max_depth":)" + sevens + "}}", "number overflow parsing '" + shown + "' at line 1"},
        {R"({"chat":{"personality":")" + sevens, "; last read: '\"" + std::string(63, '7') + "…' at line 1"},
    };
    for (const auto& [text, fragment] : cases) {
        const auto got = deserialize_config(text);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message.find(fragment), std::string::npos) << got.error().message.substr(0, 200);
        // Bounds the whole message, so a second, uncut copy of the value elsewhere in it would be
        // noticed too.
        EXPECT_LT(got.error().message.size(), 250u);
    }
}

TEST(ConfigReader, ErrorPositionPointsAtTheFault) {
    const std::string text = "{\n  \"llm\": {},\n  \"pet\": {\n    \"tricks\": 1\n  }\n}";
    auto got = deserialize_config(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().line, 4u) << got.error().message;
    // Four blanks, the eight characters of `"tricks"`, the colon and a blank fill columns 1 to 14;
    // column 15 is the offending `1`.
    EXPECT_EQ(got.error().column, 15u) << got.error().message;

    auto dup = deserialize_config("{\"llm\": {},\n\"llm\": {}}");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().line, 2u) << dup.error().message;
    // Column 5 is the closing quote of the second `"llm"`: the repetition is reported as soon as
    // the key has been read, before its value.
    EXPECT_EQ(dup.error().message, "duplicate field `llm` at line 2 column 5");
}

TEST(ConfigWriter, FloatsInShortestSinglePrecisionForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The expected form is the shortest decimal that reads back to the same float. 0.1f widened to
    // double would print as 0.10000000149011612, but "0.1" is enough. Whole numbers keep a `.0`.
    // The table also fixes where exponents start: 9.999999e12 is written out and 1e13 is not,
    // while 0.000001 is written out and 1e-7 is not.
    const Case cases[] = {
        {0.1f, "0.1"},   {0.5f, "0.5"},        {1.0f, "1.0"},       {0.0f, "0.0"},          {-0.0f, "-0.0"},
        {0.7f, "0.7"},   {0.3f, "0.3"},        {-2.5f, "-2.5"},     {100.0f, "100.0"},      {1e20f, "1e20"},
        {1e-7f, "1e-7"}, {1.5e-7f, "1.5e-7"},  {1e-6f, "0.000001"}, {123456.79f, "123456.79"},
        {16777216.0f, "16777216.0"},           {1e13f, "1e13"},     {9.999999e12f, "9999999000000.0"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& c : cases) {
        Config config;
        config.sound.volume = c.value;
        const std::string text = write_ok(config);
        // The newline directly after the number keeps "0.5" from matching a longer number such as
        // 0.55. It also relies on `volume` being the last field of its section, since otherwise a
        // comma would follow.
        const std::string line = std::string("\"volume\": ") + c.text + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << c.text << " in\n" << text.substr(text.find("\"sound\""), 60);
        // `-0.0f == 0.0f` holds, so for negative zero only the text comparison above checks the
        // sign.
        EXPECT_EQ(read_ok(text).sound.volume, c.value) << c.text;
    }
}

TEST(ConfigWriter, RefusesWhatCouldNotBeReadBack) {
    Config bad_path;
    // A POSIX path may hold any bytes except NUL, but JSON text must be UTF-8. Writing these bytes
    // raw would give a file that the reader refuses.
    bad_path.watch.folder = std::filesystem::path("/home/\xFF\xFE");
    auto a = serialize_config(bad_path);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "path contains invalid UTF-8 characters");

    Config bad_root;
    // One bad entry refuses the whole configuration; the good root beside it is not saved on its
    // own.
    bad_root.search.roots = {"/ok", "/bad\xC0"};
    EXPECT_EQ(serialize_config(bad_root).error(), "path contains invalid UTF-8 characters");

    Config bad_text;
    bad_text.shortcut.keys = "Ctrl+\xE9";
    EXPECT_FALSE(serialize_config(bad_text));

    Config not_finite;
    // JSON has no notation for NaN, so the writer returns an error rather than a substitute value.
    not_finite.llm.temperature = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(serialize_config(not_finite));
}

TEST(ConfigWriter, EscapesQuotesBackslashesAndControlCharacters) {
    Config c;
    c.shortcut.keys = std::string("\"\\\b\f\n\r\t") + '\x01' + "\x1f\x7f\u00e8/";
    const std::string text = write_ok(c);
    EXPECT_NE(text.find(R"("keys": "\"\\\b\f\n\r\t\u0001\u001f)" "\x7f\u00e8/\"\n"), std::string::npos) << text;
}

TEST(ConfigFields, EnumerationTextsAndFallbacks) {
    EXPECT_EQ(enum_text(GpuMode::automatic), "auto");
    EXPECT_EQ(enum_text(UiLanguage::automatic), "auto");
    // `PetSize` has a fallback for unknown text, while `GpuMode` and `Language` give an empty
    // result, which matches the reader's "unknown variant" errors. "IT" fails because the case of
    // the letters counts.
    EXPECT_EQ(enum_from_text_or_fallback<PetSize>("enorme"), PetSize::normale);
    EXPECT_FALSE(enum_from_text_or_fallback<GpuMode>("on"));
    EXPECT_FALSE(enum_from_text_or_fallback<Language>("IT"));
}

}  // namespace
}  // namespace norvik
