// Reading the settings page's record strictly and writing the view compactly.
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/language.h"
#include "platform/texts.h"
#include "settings/page/page_records.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik {
namespace {
using nlohmann::json;

// The seven required members, nothing else.
json minimal() {
    // Each call parses a fresh object, so a test can change its copy without touching another's.
    // The line break inside the raw string falls between two members, where JSON ignores
    // whitespace.
    return json::parse(R"({"destinations":{},"move_files":false,"watch":{},"reminders":{},"pet":{},"dnd":false,
                            "personality":""})");
}

TEST(PageRecords, MinimalRecordReadsOptionalsAsNoneAndSectionsAtTheirDefaults) {
    auto r = read_editable_settings(minimal());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->destination_root);
    EXPECT_FALSE(r->search);
    EXPECT_FALSE(r->focus);
    EXPECT_FALSE(r->sound);
    EXPECT_FALSE(r->ocr_enabled);
    EXPECT_FALSE(r->allow_low_ram);
    EXPECT_FALSE(r->pause);
    EXPECT_FALSE(r->shortcut);
    EXPECT_FALSE(r->language);
    // minimal() sends reminders and watch as empty objects, so these values come from the reader's
    // own defaults and not from the record.
    EXPECT_EQ(r->reminders.from_time, "08:30");
    EXPECT_TRUE(r->reminders.morning_brief);
    EXPECT_EQ(r->watch.extensions, std::vector<std::string>{"pdf"});
    EXPECT_FALSE(r->watch.enabled);
}

TEST(PageRecords, RefusalsNameWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string error_part;
    };
    // Each change is applied to a fresh minimal record, so apart from the double removal a case
    // has a single fault. error_part is searched for inside the message, which leaves the rest of
    // its wording free.
    const std::vector<Case> cases = {
        {"no personality", [](json& j) { j.erase("personality"); }, "missing field `personality`"},
        {"first missing is named",
         [](json& j) {
             // With two required members gone the message must still name destinations, so the
             // report follows a fixed order.
             j.erase("destinations");
             j.erase("move_files");
         },
         "missing field `destinations`"},
        {"unknown category", [](json& j) { j["destinations"] = {{"vacanze", "x"}}; }, "unknown variant `vacanze`"},
        {"template not text", [](json& j) { j["destinations"] = {{"lavoro", 3}}; }, "invalid type"},
        {"required null", [](json& j) { j["watch"] = nullptr; }, "invalid type"},
        {"section as text", [](json& j) { j["pet"] = "grande"; }, "invalid type"},
        {"fractional minutes", [](json& j) { j["focus"] = {{"minutes", 2.5}}; }, "expected"},
        {"negative minutes", [](json& j) { j["pause"] = {{"minutes", -1}}; }, "expected"},
        {"minutes beyond u32", [](json& j) { j["focus"] = {{"minutes", 4294967296LL}}; }, "expected"},
        {"size not text", [](json& j) { j["pet"] = {{"size", 2}}; }, "invalid type"},
        {"search not an object", [](json& j) { j["search"] = json::array(); }, "struct SearchEditable"},
        {"dnd as text", [](json& j) { j["dnd"] = "true"; }, "invalid type"},
    };
    for (const auto& c : cases) {
        json j = minimal();
        c.change(j);
        auto r = read_editable_settings(j);
        // The assertion stops the test at the first record wrongly accepted, because the next line
        // reads r.error(), which a successful result does not have.
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.what << ": " << r.error();
    }
    auto not_object = read_editable_settings(json::array());
    ASSERT_FALSE(not_object);
    EXPECT_NE(not_object.error().find("struct EditableSettings"), std::string::npos);
}

TEST(PageRecords, LenientReadings) {
    json j = minimal();
    j["pet"] = {{"size", "grande"}};
    j["destinations"] = {{"viaggio", "Viaggi/{anno}"}, {"lavoro", "Lavoro"}};
    j["language"] = "fr";
    // The volume is a JSON integer here and must still be read as the float 1.0. The section
    // leaves out enabled, which then reads as false.
    j["sound"] = {{"volume", 1}};
    j["search"] = {{"roots", {"/a"}}};
    j["unknown_key"] = 5;
    auto r = read_editable_settings(j);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->pet.size, PetSize::grande);
    // Only size was sent in the pet section. This and the following pet checks show that a partly
    // filled section keeps the defaults for its other fields.
    EXPECT_EQ(r->pet.sleep_idle_minutes, 5u);
    EXPECT_EQ(r->pet.night_start, "23:00");
    EXPECT_EQ(r->pet.activity, PetActivity::normale);
    EXPECT_TRUE(r->pet.tricks && r->pet.climb_windows && r->pet.hide_edges && r->pet.seasonal);
    // An unknown language such as "fr" is not refused but becomes automatic. The field is an
    // optional, and an empty one never equals a value, so this also proves that it was set.
    EXPECT_EQ(r->language, UiLanguage::automatic);
    EXPECT_FLOAT_EQ(r->sound->volume, 1.0f);
    EXPECT_FALSE(r->sound->enabled);
    EXPECT_FALSE(r->search->read_contents);
    // Written back in category order, compactly.
    const auto text = write_editable_settings(*r).dump();
    // The search text is quoted and in lower case, so it finds the key "lavoro" and not its value
    // "Lavoro".
    EXPECT_LT(text.find("\"lavoro\""), text.find("\"viaggio\""));

    // A volume beyond any float reads as out of range, for the save to refuse.
    json loud = minimal();
    // 1e300 fits a double, but the largest float is about 3.4e38. Reading must let it through as
    // something above 1, since the range is judged later, at the save.
    loud["sound"] = {{"volume", 1e300}};
    auto l = read_editable_settings(loud);
    ASSERT_TRUE(l) << l.error();
    EXPECT_GT(l->sound->volume, 1.0f);

    json odd = minimal();
    // An unknown word for size or activity falls back to normale, while a size of the wrong JSON
    // type, such as the number 2 in the refusal cases, fails the whole record.
    odd["pet"] = {{"size", "enorme"}, {"activity", "frenetica"}};
    auto o = read_editable_settings(odd);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->pet.size, PetSize::normale);
    EXPECT_EQ(o->pet.activity, PetActivity::normale);
}

TEST(PageRecords, ViewIsWrittenInFieldOrderWithNulls) {
    SettingsView view;
    view.values = *read_editable_settings(minimal());
    // 0.1f is not exactly 0.1: widened to a double it would print as 0.10000000149011612. The
    // check for "volume":0.1 below therefore fails if the writer formats the value as a double.
    view.values.sound = SoundConfig{true, 0.1f};
    view.data_dir = "/d";
    view.version = "0.1.0";
    view.system_language = "it";
    auto text = serialize_settings_view(view);
    ASSERT_TRUE(text);
    const std::vector<std::string> order = {"values", "portable", "can_pick_folder", "default_destination",
                                            "downloads_dir", "data_dir", "version", "db_available",
                                            "default_personality", "search_limits", "ocr", "autostart",
                                            "shortcut_error", "system_language"};
    std::size_t at = 0;
    for (const auto& key : order) {
        // Each search starts where the previous key was found, so a key written too early is not
        // found and fails by name. The closing quote and colon keep "ocr" from matching inside a
        // longer key such as "ocr_enabled".
        const auto found = text->find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(text->find("\": "), std::string::npos);
    EXPECT_NE(text->find("\"volume\":0.1}"), std::string::npos) << *text;
    EXPECT_NE(text->find("\"autostart\":{\"available\":false,\"enabled\":false,\"blocked\":null}"), std::string::npos);
    EXPECT_NE(text->find("\"destination_root\":null"), std::string::npos);

    // A watched folder that is not text fails the view; other folders go lossy.
    view.values.watch.folder = std::filesystem::path("/a/\xff");
    // The byte 0xff never occurs in valid UTF-8, and a POSIX path keeps its bytes unchanged, so it
    // reaches the writer as it is. The writer must return an error here rather than throw or
    // replace the byte.
    auto bad = serialize_settings_view(view);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

TEST(PageRecords, BuiltInPersonaPerLanguage) {
    EXPECT_NE(default_personality_text(Language::it), default_personality_text(Language::en));
    EXPECT_TRUE(default_personality_text(Language::en).starts_with("You are Norvik"));
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

// The pages carry their own copy of the few texts that name a system
// facility; it must say what the native table says.
TEST(PlatformTexts, ThePagesCopyMatchesTheNativeTable) {
    const std::string js = test::read_file(test::required_path("NORVIK_SOURCE_DIR") / "frontend/common/system-texts.js");
    for (const BiText& t : {platform::texts::recycle_bin, platform::texts::system_requirement,
                            platform::texts::ocr_language_install, platform::texts::logo_key,
                            platform::texts::shortcut_keys_hint}) {
        for (std::string_view text : {t.it, t.en}) {
            // Rebuilds the text as a single-quoted JavaScript literal, with a backslash before
            // each apostrophe: l'ora becomes 'l\'ora'. The script must therefore write these texts
            // in single quotes, on one line and unsplit.
            std::string quoted = "'";
            for (const char c : text) {
                if (c == '\'') quoted += '\\';
                quoted += c;
            }
            quoted += "'";
            // The enclosing quotes are part of the search, so a native text that is only the
            // beginning of a longer one in the script does not count as a match. A mismatch does
            // not stop the loop, so one run lists every differing text.
            EXPECT_NE(js.find(quoted), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace norvik
