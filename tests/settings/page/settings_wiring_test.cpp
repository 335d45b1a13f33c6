// The settings joined to the tidy-up's rules as the program wires them: a save
// refuses a destination the tidy-up could not use and full destinations mixed
// from two computers, and the view's default main folder is the one the
// tidy-up really uses in this run.
#include <gtest/gtest.h>

#include "app/settings/settings_wiring.h"
#include "core/demo_root.h"
#include "core/language.h"
#include "organizer/destinations/templates.h"
#include "settings/page/page_values.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using test::page_of;

class SettingsWiredToTidy : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(Language::it); }
    void TearDown() override { set_ui_language(Language::it); }

    std::expected<Config, std::string> save(const EditableSettings& v, const Config& snapshot, bool portable,
                                            const std::string& machine) {
        SettingsNeighbours n;
        app::wire_settings_to_tidy(n, portable ? std::optional<fs::path>(dir.path()) : std::nullopt, machine);
        ApplyRules rules = ApplyRules::standard(n);
        rules.is_directory = [](const fs::path&) { return true; };
        rules.on_network_mount = [](const fs::path&) { return false; };
        return validate_and_merge(ApplyInputs{v, false, snapshot, portable, machine}, rules);
    }

    test::TempDir dir{"norvik-settings-wiring"};
};

TEST_F(SettingsWiredToTidy, ARefusedTemplateFailsTheSaveWithItsCategory) {
    const Config snapshot = default_config();
    EditableSettings v = page_of(snapshot);
    v.destinations = {{Category::lavoro, " Lavoro/{anno} "}, {Category::viaggio, "Viaggi/../Altro"}};
    const auto refused = save(v, snapshot, false, "pc\\u");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Viaggio: Il percorso non può contenere \"..\".");

    set_ui_language(Language::en);
    v.destinations = {{Category::fatture, "{Nonsense}"}};
    const auto english = save(v, snapshot, false, "pc\\u");
    ASSERT_FALSE(english);
    EXPECT_EQ(english.error(), "Invoices: " + organizer::check_destination_template("{Nonsense}").error().message());

    v.destinations = {{Category::lavoro, " Lavoro/{anno} "}};
    const auto accepted = save(v, snapshot, false, "pc\\u");
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->organizer.destinations.at(Category::lavoro), "Lavoro/{anno}");
}

TEST_F(SettingsWiredToTidy, FullDestinationsOfAnotherComputerBlockNewOnesInAPortableRun) {
    Config snapshot = default_config();
    snapshot.organizer.destinations = {{Category::lavoro, "/casa/Lavoro"}};
    snapshot.organizer.host_paths_machine = "A";
    EditableSettings v = page_of(snapshot);

    // Kept as they were on computer B: accepted, still A's.
    auto kept = save(v, snapshot, true, "B");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->organizer.host_paths_machine, "A");

    // A new full destination while A's is still listed.
    v.destinations[Category::fatture] = "/ufficio/Fatture";
    const auto mixed = save(v, snapshot, true, "B");
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error(),
              "Lavoro: impostate su un altro computer. Per aggiungere qui una destinazione completa, prima cambiale o "
              "toglile (oppure usa percorsi relativi, che restano sulla chiavetta).");

    // A's removed first: the new one is B's.
    v.destinations.erase(Category::lavoro);
    auto mine = save(v, snapshot, true, "B");
    ASSERT_TRUE(mine) << mine.error();
    EXPECT_EQ(mine->organizer.host_paths_machine, "B");

    // Not portable: no computer is recorded.
    auto installed = save(v, snapshot, false, "B");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->organizer.host_paths_machine, std::nullopt);
}

// Last in this program: the demo folder, once set, stays for the whole run.
TEST_F(SettingsWiredToTidy, TheDefaultMainFolderIsTheOneTheTidyUpUses) {
    SettingsNeighbours portable;
    app::wire_settings_to_tidy(portable, dir.path(), "B");
    EXPECT_EQ(portable.resolve_main_folder(default_config()), dir / "Riordinati");

    const fs::path demo = dir / "demo" / "Documenti";
    SettingsNeighbours installed;
    app::wire_settings_to_tidy(installed, std::nullopt, "B");
    ASSERT_TRUE(set_demo_documents_root(demo));
    EXPECT_EQ(installed.resolve_main_folder(default_config()), demo / "Riordinati");
}

}  // namespace
}  // namespace norvik
