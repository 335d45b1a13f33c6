// A value in config.json that the settings page would refuse is brought into
// the page's own range at the start: otherwise every later save from the
// page failed on a field the user never touched.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/language.h"
#include "settings/config_load.h"
#include "settings/config_ranges.h"
#include "settings/config_writer.h"
#include "settings/page/apply_settings.h"
#include "settings/page/page_values.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

// The page as it shows every part of the settings, the optional ones too.
EditableSettings whole_page_of(const Config& c) {
    EditableSettings v = test::page_of(c);
    v.focus = c.focus;
    v.sound = c.sound;
    v.pause = c.pause;
    return v;
}

// The load sets the languages of the run: the other tests here find theirs as they were.
class FieldRanges : public ::testing::Test {
protected:
    void TearDown() override {
        set_ui_language(ui_);
        set_folder_language(folder_);
    }
    Language ui_ = ui_language();
    Language folder_ = current_folder_language();
};

TEST_F(FieldRanges, ValuesOutsideAreBroughtInAtTheStartAndThePageThenSaves) {
    struct Case {
        const FieldRange* range;
        const char* written;  // the number as config.json has it
        double loaded;
    };
    const Case cases[] = {
        {&kSleepRange, "18446744073709551615", 720},
        {&kSleepRange, "9007199254740993", 720},
        {&kSleepRange, "721", 720},
        {&kFocusRange, "0", 1},
        {&kFocusRange, "4294967295", 180},
        {&kBreakRange, "0", 1},
        {&kBreakRange, "61", 60},
        {&kVolumeRange, "-0.5", 0},
        {&kVolumeRange, "1e30", 1},
        {&kActiveBreakRange, "5", 15},
        {&kActiveBreakRange, "500", 180},
    };
    for (const FieldRange* range : kFieldRanges) {
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.range == range; }))
            << range->section << "." << range->key << " has no case";
    }
    for (const auto& c : cases) {
        const std::string field = std::string(c.range->section) + "." + std::string(c.range->key);
        SCOPED_TRACE(field + " = " + c.written);
        test::TempDir dir("norvik-ranges");
        const fs::path file = dir / "config.json";
        test::write_file(file, "{\"" + std::string(c.range->section) + "\": {\"" + std::string(c.range->key) +
                                   "\": " + c.written + "}}");
        test::LogCapture logs({"norvik_lib::settings"});
        auto loaded = load_config_at_start(file, dir / "models", false);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_FALSE(loaded->config_damaged);
        const auto json = nlohmann::json::parse(*serialize_config(loaded->config));
        EXPECT_EQ(json[c.range->section][c.range->key].get<double>(), c.loaded);
        const auto rewritten = nlohmann::json::parse(test::read_file(file));
        EXPECT_EQ(rewritten[c.range->section][c.range->key].get<double>(), c.loaded);
        EXPECT_TRUE(logs.contains("[warning][norvik_lib::settings] config.json: " + field + " vale ")) << logs.text();
        EXPECT_TRUE(logs.contains(fmt::format("): uso {}", c.loaded))) << logs.text();

        ApplyInputs in{whole_page_of(loaded->config), false, loaded->config, false, "pc\\u"};
        auto saved = validate_and_merge(in, ApplyRules::standard({}));
        EXPECT_TRUE(saved) << saved.error();
    }
}

// The ends themselves are the page's to accept, and stay as written.
TEST_F(FieldRanges, TheEndsAreKept) {
    for (const FieldRange* range : kFieldRanges) {
        for (const double end : {range->low, range->high}) {
            SCOPED_TRACE(std::string(range->key) + " " + std::to_string(end));
            EXPECT_TRUE(in_range(*range, end));
            Config c = default_config();
            auto json = nlohmann::json::parse(*serialize_config(c));
            auto& value = json[range->section][range->key];
            if (value.is_number_integer()) value = static_cast<std::uint64_t>(end);
            else value = end;
            test::TempDir dir("norvik-ranges");
            test::write_file(dir / "config.json", json.dump());
            auto loaded = load_config_at_start(dir / "config.json", dir / "models", false);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(nlohmann::json::parse(*serialize_config(loaded->config))[range->section][range->key].get<double>(),
                      end);
        }
    }
}

}  // namespace
}  // namespace norvik
