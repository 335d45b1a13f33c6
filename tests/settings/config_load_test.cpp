// Loading config.json at start: first start, normal start, damaged and
// unreadable files, the languages of the run, portable and demo runs.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "settings/config_file.h"
#include "settings/config_load.h"
#include "settings/config_reader.h"
#include "settings/config_writer.h"
#include "settings/scoped_env.h"
#include "settings/settings_store.h"
#include "support/log_capture.h"
#include "settings/fixtures.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// `dir` and `file` come from the base class, which is constructed first, so the members here can
// build on them. The environment and the log capture last for the whole test; some tests add a
// narrower one for a single pass.
class LoadAtStart : public test::SettingsFolderTest {
protected:
    fs::path models = dir / "models";
    // The system's UI language the load sees for `auto`.
    test::ScopedEnv language{"LANGUAGE", "it_CH.UTF-8"};
    test::LogCapture logs{{"norvik_lib", "norvik_lib::settings", "norvik_lib::commands"}};

    // Calls the real start with this fixture's paths. An error is recorded as a non-fatal failure
    // and an empty result comes back, so tests that expect an error call `load_config_at_start`
    // directly.
    LoadedConfig load(bool portable = false, const std::optional<DemoSettings>& demo = std::nullopt) {
        auto loaded = load_config_at_start(file, models, portable, demo);
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
        return loaded ? *loaded : LoadedConfig{};
    }

    // What the defaults used in place of a damaged file look like.
    static Config defaults_for_existing_user() {
        Config c = default_config();
        // Italian follows from the `LANGUAGE` set by the fixture, not from the damaged file, whose
        // content is not used.
        c.organizer.folder_language = Language::it;
        // Someone who already has a settings file, even a broken one, is not shown the welcome
        // again.
        c.ui.welcome_done = true;
        return c;
    }
};

TEST_F(LoadAtStart, FirstStartWritesDefaultsThenTheUiLanguageAndAnOpenWelcome) {
    // The second pair shows the choice for a system language that is not Italian: `de_DE` gives
    // English for both the interface and the folders.
    for (const auto& [tag, lang] : {std::pair{"it_IT.UTF-8", Language::it}, std::pair{"de_DE", Language::en}}) {
        test::ScopedEnv system_language("LANGUAGE", tag);
        // Removes what the previous pass wrote; otherwise the second pass would be a normal start
        // that finds Italian already saved as the folder language.
        fs::remove(file);
        const LoadedConfig loaded = load();
        EXPECT_FALSE(loaded.config_damaged);
        EXPECT_EQ(loaded.config.organizer.folder_language, lang);
        EXPECT_EQ(loaded.config.ui.welcome_done, false);
        // The load also sets the languages of the running process, which these two functions
        // return. They are separate values and only happen to agree on a first start.
        EXPECT_EQ(ui_language(), lang);
        EXPECT_EQ(current_folder_language(), lang);
        // The file holds the configuration after the languages and the welcome were filled in, not
        // the bare defaults.
        EXPECT_EQ(test::read_file(file), *serialize_config(loaded.config));
        // The capture belongs to the fixture and still holds the first pass's lines, but the two
        // passes expect different language tags, so neither can be satisfied by the other's line.
        EXPECT_TRUE(logs.contains(std::string("[info][norvik_lib] lingua: interfaccia ") +
                                  std::string(language_tag(lang)) + ", cartelle " + std::string(language_tag(lang))));
    }
}

TEST_F(LoadAtStart, FileWithoutWelcomeAndFolderLanguageCountsAsWelcomedAndIsRewritten) {
    // `focus.minutes` is the one known field here. `colour` and `old_section` are unknown, which
    // is no damage, but they do not survive the rewrite.
    test::write_file(file, R"({"focus": {"minutes": 30, "colour": "red"}, "old_section": {}})");
    const LoadedConfig loaded = load();
    EXPECT_FALSE(loaded.config_damaged);
    Config want = defaults_for_existing_user();
    want.focus.minutes = 30;
    EXPECT_EQ(loaded.config, want);
    const std::string text = test::read_file(file);
    // The missing welcome and folder language are saved with the values chosen at this start, so
    // the next start finds them in the file.
    EXPECT_EQ(text, *serialize_config(want));
    EXPECT_EQ(text.find("old_section"), std::string::npos);
    EXPECT_EQ(text.find("colour"), std::string::npos);
}

TEST_F(LoadAtStart, UiLanguageSettingWinsOverTheSystemFolderLanguageStaysAsSaved) {
    test::write_file(file, R"({"ui": {"language": "en", "welcome_done": true}, "organizer": {"folder_language": "it"}})");
    // The returned configuration is not needed, as the test asks which languages are now in force.
    // The system says Italian and the setting says English, so the first check can pass only if
    // the setting wins.
    load();
    EXPECT_EQ(ui_language(), Language::en);
    EXPECT_EQ(current_folder_language(), Language::it);
}

// The settings page carries numbers exactly only up to 2^53 - 1: a larger one
// it sent back rounded, and every save from the page was refused. Such values
// of the fields without a range of their own are brought down at the start,
// in memory and in the rewritten file; those the page carries stay as they are.
TEST_F(LoadAtStart, NumbersBeyondWhatThePageCarriesAreBroughtDownToIt) {
    constexpr std::uint64_t kLargest = 9007199254740991;  // 2^53 - 1
    struct Case {
        const char* text;
        std::function<std::uint64_t(const Config&)> field;
        std::uint64_t loaded;
    };
    // The first two cases must stay unchanged, including the exact limit. 9007199254740992 is one
    // above it and drops by one. The largest inputs still fit into 64 bits, so reading succeeds
    // and the lowering is a separate step after it; the file does not count as damaged.
    const Case cases[] = {
        {R"({"llm": {"idle_shutdown_secs": 9007199254740991}})", [](const Config& c) { return c.llm.idle_shutdown_secs; }, kLargest},
        {R"({"llm": {"idle_shutdown_secs": 720}})", [](const Config& c) { return c.llm.idle_shutdown_secs; }, 720},
        {R"({"llm": {"idle_shutdown_secs": 10000000000000000000}})", [](const Config& c) { return c.llm.idle_shutdown_secs; }, kLargest},
        {R"({"extract": {"max_chars": 18446744073709551615}})", [](const Config& c) { return c.extract.max_chars; }, kLargest},
        {R"({"search": {"max_seconds": 9007199254740992}})", [](const Config& c) { return c.search.max_seconds; }, kLargest},
        {R"({"search": {"content_max_bytes": 18446744073709551615}})", [](const Config& c) { return c.search.content_max_bytes; }, kLargest},
        {R"({"model": {"size": 18446744073709551615}})", [](const Config& c) { return c.model.size; }, kLargest},
    };
    for (const auto& c : cases) {
        test::write_file(file, c.text);
        const LoadedConfig loaded = load();
        EXPECT_FALSE(loaded.config_damaged) << c.text;
        EXPECT_EQ(c.field(loaded.config), c.loaded) << c.text;
        // Reads the file again, since lowering only the copy in memory would bring the large
        // number back at the next start.
        EXPECT_EQ(c.field(*deserialize_config(test::read_file(file))), c.loaded) << c.text << ": the rewritten file";
    }
}

TEST_F(LoadAtStart, MalformedFilesAreLeftUntouchedAndTheDefaultsRun) {
    // Some of these are broken JSON and others are valid JSON of the wrong type or range. Both
    // discard the file as a whole: in the third case the readable `minutes` of 30 is not rescued,
    // and the comparison below expects plain defaults.
    const std::string cases[] = {
        "",
        "garbage",
        "{\"focus\": {\"minutes\": 30}} trailing",
        "{\"focus\": {\"minutes\": \"30\"}}",
        "{\"llm\": {}, \"llm\": {}}",
        "{\"pet\": {\"tricks\": true, \"tricks\": false}}",
        "\xEF\xBB\xBF{}",
        "{\"search\": {\"max_depth\": 8.0}}",
        "{\"search\": {\"max_depth\": -1}}",
        "{\"llm\": {\"ctx_size\": 4294967296}}",
        "{\"pet\": null}",
        "{\"llm\": {\"gpu\": \"on\"}}",
        "[]",
    };
    for (const auto& text : cases) {
        // A new capture for each text, so that a warning from an earlier pass cannot satisfy the
        // checks of this one.
        test::LogCapture case_logs({"norvik_lib::settings"});
        test::write_file(file, text);
        const LoadedConfig loaded = load();
        EXPECT_TRUE(loaded.config_damaged) << text;
        EXPECT_EQ(loaded.config, defaults_for_existing_user()) << text;
        EXPECT_EQ(test::read_file(file), text) << "the user's file was changed";
        const std::string log = case_logs.text();
        EXPECT_NE(log.find("[warning][norvik_lib::settings] config.json non valido ("), std::string::npos) << log;
        // The position comes from the reader's message, which the warning quotes between the
        // parentheses.
        EXPECT_NE(log.find(" at line "), std::string::npos) << log;
        EXPECT_NE(log.find("): uso i default senza sovrascriverlo"), std::string::npos) << log;
        // The start makes no backup. That is left to the first save, which is the step that would
        // overwrite the user's text.
        EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
    }
}

TEST_F(LoadAtStart, InvalidUtf8AndUnreadableFilesAreReportedAsUnreadable) {
    // A lone 0xE9 is not valid UTF-8. The log then calls the file "illeggibile", the same word as
    // for a file that cannot be read at all, and not "non valido" as for a JSON fault.
    const std::string bytes = "{\"chat\": {\"personality\": \"caf\xE9\"}}";
    test::write_file(file, bytes);
    LoadedConfig loaded = load();
    EXPECT_TRUE(loaded.config_damaged);
    EXPECT_EQ(loaded.config, defaults_for_existing_user());
    EXPECT_EQ(test::read_file(file), bytes);
    EXPECT_TRUE(logs.contains("[warning][norvik_lib::settings] config.json illeggibile ("));
    EXPECT_TRUE(logs.contains("): uso i default"));

    fs::remove(file);
    // Creates a directory named config.json with an entry in it. The entry is what the last check
    // looks for: it shows that the load neither removed nor replaced the directory.
    fs::create_directories(file / "x");  // something that cannot be read as a file
    loaded = load();
    EXPECT_TRUE(loaded.config_damaged);
    EXPECT_TRUE(fs::is_directory(file / "x"));
}

// What stands in the file's place is read like any outside file: never waited
// on, never read past a size no settings file reaches, and left as it is.
TEST_F(LoadAtStart, WhatIsNotASmallRegularFileIsUnreadableAndLeftAlone) {
    // Valid JSON padded past the limit: the size alone refuses it.
    const std::string oversized = "{}" + std::string(1024 * 1024 - 1, ' ');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    // The padded text is 2 + 1048575 = 1048577 bytes, one more than 1 MiB. The checks for the FIFO
    // and the link use `symlink_status`, which looks at the entry itself; following the link would
    // examine /dev/zero instead.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         [&] { return fs::is_fifo(fs::symlink_status(file)); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         [&] { return fs::is_symlink(fs::symlink_status(file)) && fs::read_symlink(file) == "/dev/zero"; }},
        {"a file over 1 MiB", [&] { test::write_file(file, oversized); },
         [&] { return test::read_file(file) == oversized; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture case_logs({"norvik_lib::settings"});
        // Removes the entry from the previous pass. For a symbolic link only the link goes, never
        // its target.
        fs::remove_all(file);
        c.make();
        LoadedConfig loaded;
        // Opening a FIFO for reading normally blocks until a writer appears, so the load runs
        // inside a helper that tells whether it came back. The result is stored through the
        // captured reference, and a failure here ends the test before it is looked at.
        ASSERT_TRUE(test::finishes_without_a_writer(file, [&] { loaded = load(); })) << "the start waited";
        EXPECT_TRUE(loaded.config_damaged);
        EXPECT_EQ(loaded.config, defaults_for_existing_user());
        EXPECT_TRUE(c.unchanged()) << "the thing in the file's place was changed";
        EXPECT_TRUE(case_logs.contains("[warning][norvik_lib::settings] config.json illeggibile (")) << case_logs.text();
        // No leftover temporary file, as an unreadable entry must not lead to a rewrite.
        EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
    }
}

// A NUL byte is a fault of the text like any other: the start calls the file
// damaged, and the first save agrees and keeps a copy before replacing it.
TEST_F(LoadAtStart, NulBytesMakeTheFileDamagedUntilTheFirstSaveSetsItAside) {
    // The `s` suffix keeps the bytes after the NUL. Without it the second text would shrink to a
    // valid object and the load would find no damage.
    const std::string cases[] = {
        "{\"llm\": {\"seed\": 5}}\0"s,
        "{\"llm\": {\"seed\": 5}}\0{\"llm\": {\"seed\": 7}}"s,
        "{\"llm\": {\"seed\": 5}\0}"s,
        "\0{\"llm\": {\"seed\": 5}}"s,
    };
    for (const auto& bytes : cases) {
        // Prints the NUL in escaped form, so the four texts can be told apart in a failure report.
        SCOPED_TRACE(testing::PrintToString(bytes));
        test::LogCapture case_logs({"norvik_lib::settings"});
        // Empties the whole folder, not just the settings file: a `config.json.bak` from the
        // previous pass would otherwise already occupy the name checked below.
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        test::write_file(file, bytes);
        const LoadedConfig loaded = load();
        EXPECT_TRUE(loaded.config_damaged);
        EXPECT_EQ(loaded.config, defaults_for_existing_user());
        EXPECT_EQ(test::read_file(file), bytes);
        EXPECT_TRUE(case_logs.contains("config.json non valido (")) << case_logs.text();

        SettingsStore store(file, loaded.config);
        // The store was not told about the damage. It has to judge the bytes on disk itself, and
        // by the same rule as the load, or the save would replace them without a copy.
        ASSERT_TRUE(store.update("le impostazioni", [](Config& c) { c.sound.enabled = true; }));
        EXPECT_EQ(test::read_file(dir / "config.json.bak"), bytes);
        EXPECT_TRUE(deserialize_config(test::read_file(file)));
    }
}

TEST_F(LoadAtStart, DamagedFileIsSetAsideByTheFirstChangeAfterStart) {
    test::write_file(file, "{\"pet\": {\"size\": 3}}");
    const LoadedConfig loaded = load();
    ASSERT_TRUE(loaded.config_damaged);
    // Asked before any save, while the backup does not exist yet, so the name announced to the
    // user must match the one the save then uses.
    EXPECT_EQ(config_backup_path(file).value(), dir / "config.json.bak");  // the name the notice shows

    SettingsStore store(file, loaded.config);
    auto updated = store.update("le impostazioni", [](Config& c) { c.sound.enabled = true; });
    ASSERT_TRUE(updated);
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "{\"pet\": {\"size\": 3}}");
    // `update` returns the configuration after the change, and the file must hold exactly that.
    EXPECT_EQ(*deserialize_config(test::read_file(file)), *updated);
}

// What the user writes into a file the start found damaged is theirs even
// when it now reads well: the first save keeps it before replacing it.
TEST_F(LoadAtStart, AFileFoundDamagedIsKeptByTheFirstSaveEvenIfMendedMeanwhile) {
    test::write_file(file, "{\"llm\": {\"seed\": 5}");
    const LoadedConfig loaded = load();
    ASSERT_TRUE(loaded.config_damaged);
    const std::string mended = "{\"llm\": {\"seed\": 5}}";
    test::write_file(file, mended);  // mended by hand while the program runs

    SettingsStore store(file, loaded.config);
    // The mended text parses, so the store cannot tell from the file that the running
    // configuration did not come from it. This call carries that knowledge over from the load;
    // without it the user's text could be replaced with no copy kept.
    store.set_aside_before_first_save();
    ASSERT_TRUE(store.update("le impostazioni", [](Config& c) { c.sound.enabled = true; }));
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), mended);
    // Only the first save: the file is now the program's own.
    ASSERT_TRUE(store.update("le impostazioni", [](Config& c) { c.sound.enabled = false; }));
    // A second backup would need another name because `config.json.bak` is taken; its absence
    // shows that the request is used up by the first save.
    EXPECT_FALSE(fs::exists(dir / "config.json.bak-2"));
}

TEST_F(LoadAtStart, AFailedRewriteIsOnlyAWarning) {
    const std::string text = "{\"focus\": {\"minutes\": 30}}";
    test::write_file(file, text);
    // A directory with content stands where the temporary file belongs, so it can be neither
    // opened for writing nor simply replaced.
    fs::create_directories(dir / "config.json.tmp" / "x");  // the temporary file cannot be made
    const LoadedConfig loaded = load();
    EXPECT_FALSE(loaded.config_damaged);
    EXPECT_EQ(loaded.config.focus.minutes, 30u);
    // The old text is intact because new content goes to the temporary file first; the real file
    // is not touched until that has worked.
    EXPECT_EQ(test::read_file(file), text);
    EXPECT_TRUE(logs.contains("[warning][norvik_lib::settings] impossibile scrivere config.json: "));
}

TEST_F(LoadAtStart, PortableRunAvoidsGpuAndMappingInMemoryOnly) {
    test::write_file(file, R"({"llm": {"gpu": "auto", "mmap": true}, "ui": {"welcome_done": true}})");
    const LoadedConfig loaded = load(/*portable=*/true);
    EXPECT_EQ(loaded.config.llm.gpu, GpuMode::off);
    EXPECT_FALSE(loaded.config.llm.mmap);
    // The portable restrictions hold for this run only. If they reached the rewritten file, a
    // later normal start would have lost the user's GPU and mapping choices, so saving must see
    // the values from before the override.
    const Config on_disk = *deserialize_config(test::read_file(file));
    EXPECT_EQ(on_disk.llm.gpu, GpuMode::automatic);
    EXPECT_TRUE(on_disk.llm.mmap);
}

TEST_F(LoadAtStart, DemoRunWritesAFreshFileWhateverWasThere) {
    test::write_file(file, R"({"focus": {"minutes": 99}})");
    const fs::path demo_data = dir / "demo";
    // The demo settings give the interface language, a folder for demo data and a function that
    // tells whether a model's file is present. This one accepts only the large catalogue model,
    // which decides the model expected below.
    DemoSettings demo{UiLanguage::automatic, demo_data,
                      [](const ModelConfig& m, const fs::path&) { return m.file_name == kLargeModel.file_name; }};
    const LoadedConfig loaded = load(false, demo);
    const Config& c = loaded.config;
    EXPECT_FALSE(loaded.config_damaged);
    // The default value, not the 99 from the file: a demo run does not build on the settings found
    // in its place.
    EXPECT_EQ(c.focus.minutes, 25u);
    EXPECT_EQ(c.ui.language, UiLanguage::automatic);
    EXPECT_EQ(c.organizer.folder_language, Language::it);  // the system says Italian
    EXPECT_EQ(c.ui.welcome_done, true);
    EXPECT_TRUE(c.hardware.model_proposed);
    EXPECT_TRUE(c.system.autostart_proposed);
    EXPECT_EQ(c.watch.folder, demo_data / "Documenti" / "Download");
    // The load creates the watched folder as well as naming it. Its first part follows the folder
    // language, `Documenti` here and `Documents` in the English demo below.
    EXPECT_TRUE(fs::is_directory(demo_data / "Documenti" / "Download"));
    EXPECT_EQ(c.pet.activity, PetActivity::vivace);
    EXPECT_EQ(c.pet.sleep_idle_minutes, 0u);
    EXPECT_EQ(c.pet.night_end, c.pet.night_start);
    EXPECT_EQ(c.model, model_config_from_catalogue(kLargeModel));
    // The context size belongs to the chosen model and has to change together with it.
    EXPECT_EQ(c.llm.ctx_size, kLargeModel.ctx_size);
    // Unlike the portable restrictions, the demo values are written to the file.
    EXPECT_EQ(*deserialize_config(test::read_file(file)), c);
}

TEST_F(LoadAtStart, DemoRunWithoutModelKeepsTheDefaultModel) {
    // No model is reported as present, so the choice ends at the default model even though its
    // file is missing too.
    DemoSettings demo{UiLanguage::en, dir / "demo", [](const ModelConfig&, const fs::path&) { return false; }};
    const LoadedConfig loaded = load(false, demo);
    EXPECT_EQ(loaded.config.model, default_config().model);
    EXPECT_EQ(loaded.config.watch.folder, dir / "demo" / "Documents" / "Download");
    EXPECT_EQ(ui_language(), Language::en);
}

TEST_F(LoadAtStart, DemoRunPrefersTheUsersOwnModelWhenItsFileIsOnDisk) {
    const fs::path user_file = dir / "user" / "config.json";
    Config user = default_config();
    // Belongs to no catalogue entry, so finding it in the result proves that it was taken from the
    // user's file.
    user.model = ModelConfig{"", "ab12", 1234, "mine.gguf"};
    user.llm.ctx_size = 2048;
    const std::string user_text = *serialize_config(user);
    struct Case {
        const char* name;
        std::string user_config;      // the normal run's config.json ("": none)
        std::vector<std::string> on_disk;  // model files present
        ModelConfig expected;
        std::uint32_t expected_ctx;
    };
    // The user's own model wins over a catalogue model that is also present, and brings its
    // context size of 2048. If its file is missing, a catalogue model on disk is used. In the
    // damaged case `mine.gguf` is on disk but the settings naming it cannot be read, so the large
    // model is chosen.
    const Case cases[] = {
        {"own model on disk", user_text, {"mine.gguf", std::string(kSmallModel.file_name)}, user.model, 2048},
        {"own model missing", user_text, {std::string(kSmallModel.file_name)}, model_config_from_catalogue(kSmallModel),
         kSmallModel.ctx_size},
        {"damaged user settings", "{not json", {"mine.gguf", std::string(kLargeModel.file_name)},
         model_config_from_catalogue(kLargeModel), kLargeModel.ctx_size},
        {"no user settings", "", {std::string(kLargeModel.file_name)}, model_config_from_catalogue(kLargeModel),
         kLargeModel.ctx_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the user's file from the previous pass, which the last case needs to be absent.
        fs::remove_all(dir / "user");
        if (!c.user_config.empty()) test::write_file(user_file, c.user_config);
        const auto present = [&](const ModelConfig& m, const fs::path& folder) {
            // Also checks that the load looks for model files in the folder it was given, not in
            // the demo's own.
            EXPECT_EQ(folder, models);
            return std::find(c.on_disk.begin(), c.on_disk.end(), m.file_name) != c.on_disk.end();
        };
        const LoadedConfig loaded = load(false, DemoSettings{UiLanguage::en, dir / "demo", present, user_file});
        EXPECT_EQ(loaded.config.model, c.expected);
        EXPECT_EQ(loaded.config.llm.ctx_size, c.expected_ctx);
        // The user's file is only read.
        if (c.user_config.empty()) EXPECT_FALSE(fs::exists(user_file));
        else EXPECT_EQ(test::read_file(user_file), c.user_config);
    }
}

TEST_F(LoadAtStart, DemoFolderThatCannotBeMadeEndsTheSetup) {
    test::write_file(dir / "demo", "a file where the demo folder should be");
    DemoSettings demo{UiLanguage::it, dir / "demo", nullptr};
    // Calls the function directly because `load` would count the expected error as a failure. A
    // file at the folder's path keeps the directories from being created, and the start then
    // returns an error instead of falling back to defaults as it does for a damaged settings file.
    EXPECT_FALSE(load_config_at_start(file, models, false, demo));
}

}  // namespace
}  // namespace norvik
