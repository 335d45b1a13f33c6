// The checks of a settings save in their order, the search folders, and the
// commit that keeps what other writers changed meanwhile.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "core/language.h"
#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "settings/page/apply_settings.h"
#include "settings/page/page_records.h"
#include "settings/page/page_values.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

// Folders that "exist" and "are network mounts" by name, so that the checks
// are tested without the disk.
struct FakeDisk {
    // Whole paths written without a closing slash. A path outside this set counts as missing,
    // including a folder below one of these and the network folders used by the cases.
    std::set<std::string> folders{"/home/u/Documenti", "/home/u/Scaricati", "/media/a"};
    std::set<std::string> network{"/mnt/nas"};
    // Counts calls of is_directory, so a test can tell a folder accepted without looking from one
    // that was looked up and found.
    int probes = 0;
    // Takes the standard rules and swaps the two that would ask the disk. Both lambdas hold a
    // pointer to this object, so it must outlive the rules, while folders added later are still
    // seen by rules made earlier.
    ApplyRules rules() {
        ApplyRules r = ApplyRules::standard({});
        r.is_directory = [this](const fs::path& p) {
            ++probes;
            // Closing slashes go before the lookup, so "/media/a/" is found as "/media/a". The
            // size check stops at one character and leaves the root "/" whole.
            std::string s = p.native();
            while (s.size() > 1 && s.back() == '/') s.pop_back();
            return folders.contains(s);
        };
        // Matches by the start of the text, so "/mnt/nas/docs" counts as being on the mount as
        // well as "/mnt/nas".
        r.on_network_mount = [this](const fs::path& p) { return p.native().starts_with("/mnt/nas"); };
        return r;
    }
};

using test::page_of;

// Fixture for the checks alone: nothing is stored and no file is written. A test edits `snapshot`
// to say what was in force before the save, then builds the page from it.
class ApplySettings : public ::testing::Test {
protected:
    // The messages are compared word for word, so the language is fixed before the test and put
    // back after it; EnglishMessages switches it in between.
    void SetUp() override { set_ui_language(Language::it); }
    void TearDown() override { set_ui_language(Language::it); }
    FakeDisk disk;
    Config snapshot = default_config();
    // Checks the page against `snapshot` as it is at the time of the call, so a test may change
    // the snapshot between two runs and keep the same page.
    std::expected<Config, std::string> run(const EditableSettings& v, bool confirmed = false, bool portable = false) {
        ApplyInputs in{v, confirmed, snapshot, portable, "pc\\u"};
        return validate_and_merge(in, disk.rules());
    }
};

// A case spoils one part of an otherwise acceptable page, so the refusal can come from that part
// alone.
TEST_F(ApplySettings, EachCheckRefusesWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(EditableSettings&)> change;
        std::string message;
    };
    // Numbers sit just past their limits: 721 minutes against 720, 4001 characters against 4000,
    // 14 and 181 against 15 to 180. The break case keeps focus at 180, its highest accepted value,
    // so that 61 is what gets refused.
    const std::vector<Case> cases = {
        {"two dots", [](auto& v) { v.destination_root = "/home/u/../Altro"; },
         "Cartella principale: il percorso non può contenere \"..\"."},
        {"relative main folder", [](auto& v) { v.destination_root = "Riordinati"; },
         "Cartella principale: scrivi il percorso completo (per esempio dal Desktop con \"Sfoglia…\")."},
        {"moving unconfirmed", [](auto& v) { v.move_files = true; },
         "Per spostare i file invece di copiarli serve la tua conferma."},
        {"unknown type", [](auto& v) { v.watch.extensions = {"pdf", "doc"}; },
         "Cartella sorvegliata: non so leggere i file .doc."},
        {"blank type", [](auto& v) { v.watch.extensions = {" "}; }, "Cartella sorvegliata: non so leggere i file .."},
        {"no type", [](auto& v) { v.watch.extensions = {}; }, "Cartella sorvegliata: serve almeno un tipo di file."},
        {"network watched folder",
         [](auto& v) {
             // Watching has to be on here: with it off, the folder is stored without a check and
             // the case would be accepted.
             v.watch.enabled = true;
             // Recognised as a network folder by its two leading slashes. The fake disk does not
             // have it either, so the expected message also shows that the network check speaks
             // before the search for the folder.
             v.watch.folder = fs::path("//server/share");
         },
         "Cartella sorvegliata: le cartelle di rete non si possono sorvegliare. Scegline una di questo computer."},
        {"network mount watched",
         [](auto& v) {
             v.watch.enabled = true;
             // Looks like a local path, so the mount rule has to catch it. It is missing from the
             // fake folders too, and the network message must still win.
             v.watch.folder = fs::path("/mnt/nas/docs");
         },
         "Cartella sorvegliata: le cartelle di rete non si possono sorvegliare. Scegline una di questo computer."},
        {"missing watched folder",
         [](auto& v) {
             v.watch.enabled = true;
             v.watch.folder = fs::path("/home/u/Nessuna");
         },
         "Cartella sorvegliata: non trovo la cartella /home/u/Nessuna. Cambiala o spegni la sorveglianza."},
        {"relative watched folder",
         [](auto& v) {
             v.watch.enabled = true;
             // The fake disk knows "/home/u/Scaricati" but compares whole paths, so the bare name
             // is not found. Unlike the main folder, a relative path here gets the "not found"
             // message.
             v.watch.folder = fs::path("Scaricati");
         },
         "Cartella sorvegliata: non trovo la cartella Scaricati. Cambiala o spegni la sorveglianza."},
        {"reminder time", [](auto& v) { v.reminders.from_time = " 7:05 "; },
         "Avvisi dalle: scrivi l'ora come HH:MM (per esempio 08:30)."},
        {"sleep", [](auto& v) { v.pet.sleep_idle_minutes = 721; }, "Sonno: al massimo 720 minuti (0 = mai)."},
        {"night start", [](auto& v) { v.pet.night_start = "24:00"; },
         "Notte, inizio: scrivi l'ora come HH:MM (per esempio 08:30)."},
        {"night end", [](auto& v) { v.pet.night_end = "12:60"; },
         "Notte, fine: scrivi l'ora come HH:MM (per esempio 08:30)."},
        {"personality", [](auto& v) { v.personality = std::string(4001, 'a'); },
         "Personalità: al massimo 4000 caratteri."},
        {"focus", [](auto& v) { v.focus = FocusConfig{0, 5}; }, "Concentrazione: da 1 a 180 minuti."},
        {"break", [](auto& v) { v.focus = FocusConfig{180, 61}; }, "Pausa: da 1 a 60 minuti."},
        {"volume", [](auto& v) { v.sound = SoundConfig{true, 1.01f}; }, "Volume: da 0 a 100%."},
        {"active break low", [](auto& v) { v.pause = PauseConfig{true, 14}; }, "Pausa attiva: da 15 a 180 minuti."},
        {"active break high", [](auto& v) { v.pause = PauseConfig{true, 181}; }, "Pausa attiva: da 15 a 180 minuti."},
        {"bad shortcut", [](auto& v) { v.shortcut = ShortcutConfig{true, "Ctrl+"}; }, ""},
        {"off with bad keys", [](auto& v) { v.shortcut = ShortcutConfig{false, "Alt"}; }, ""},
    };
    for (const auto& c : cases) {
        // A new page for each case, so a bad value does not carry over and hide the next refusal.
        EditableSettings v = page_of(snapshot);
        c.change(v);
        auto r = run(v);
        // Stops the test on an accepted page, because reading error() of a result that holds a
        // value is undefined.
        ASSERT_FALSE(r) << c.what;
        // Cases without a text leave the wording open and ask just for some message.
        if (!c.message.empty()) {
            EXPECT_EQ(r.error(), c.message) << c.what;
        }
        else EXPECT_FALSE(r.error().empty()) << c.what;
    }
}

TEST_F(ApplySettings, EnglishMessages) {
    set_ui_language(Language::en);
    EditableSettings v = page_of(snapshot);
    v.pause = PauseConfig{true, 200};
    EXPECT_EQ(run(v).error(), "Active break: 15 to 180 minutes.");
    // Starts from a clean page again; otherwise the break of 200 minutes would still be there and
    // could be the one reported.
    v = page_of(snapshot);
    v.destination_root = "Riordinati";
    EXPECT_EQ(run(v).error(), "Main folder: write the full path (for example with \"Browse…\").");
}

TEST_F(ApplySettings, AcceptedValuesAreCleanedAndStored) {
    EditableSettings v = page_of(snapshot);
    // The two dots are inside a name, not a path part of their own, so this is accepted; the
    // spaces around it are trimmed.
    v.destination_root = "  /home/u/a..b  ";
    // A blank destination is dropped from the map instead of being stored empty, while the other
    // one is trimmed.
    v.destinations = {{Category::fatture, "   "}, {Category::viaggio, " Viaggi/{anno} "}};
    // Spaces and leading dots are removed and letters lowered before duplicates are dropped: "
    // .PDF" and "pdf" become one "pdf", and "..Md" becomes "md".
    v.watch.extensions = {" .PDF", "pdf", "..Md"};
    v.reminders.from_time = "07:05 ";
    // This and the values for focus, break, volume and active break are the last ones inside their
    // ranges, the counterpart of the refused ones above.
    v.pet.sleep_idle_minutes = 720;
    // Blank text means the default personality, not an empty one.
    v.personality = "   ";
    v.focus = FocusConfig{180, 60};
    v.sound = SoundConfig{true, 1.0f};
    v.pause = PauseConfig{true, 15};
    v.language = UiLanguage::en;
    auto r = run(v);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->organizer.destination_root, fs::path("/home/u/a..b"));
    EXPECT_EQ(r->organizer.destinations, (std::map<Category, std::string>{{Category::viaggio, "Viaggi/{anno}"}}));
    EXPECT_EQ(r->watch.extensions, (std::vector<std::string>{"pdf", "md"}));
    EXPECT_EQ(r->reminders.from_time, "07:05");
    EXPECT_EQ(r->chat.personality, default_config().chat.personality);
    EXPECT_EQ(r->ui.language, UiLanguage::en);
    EXPECT_EQ(r->pause.minutes, 15u);
}

TEST_F(ApplySettings, PortableAcceptsRelativeButNeverTwoDots) {
    EditableSettings v = page_of(snapshot);
    v.destination_root = "Riordinati";
    EXPECT_TRUE(run(v, false, true));
    // Portable mode lifts the demand for a full path, but a ".." part is still refused.
    v.destination_root = "Dati/../Altro";
    EXPECT_FALSE(run(v, false, true));
}

TEST_F(ApplySettings, MovingNeedsConfirmationOnlyWhenSwitchedOn) {
    EditableSettings v = page_of(snapshot);
    v.move_files = true;
    EXPECT_FALSE(run(v));
    EXPECT_TRUE(run(v, true));
    // With moving already on in the snapshot, the same page switches nothing on, so it passes
    // without the confirmation it needed a moment ago.
    snapshot.organizer.move_files = true;
    EXPECT_TRUE(run(v));
}

TEST_F(ApplySettings, WatchedFolderIsProbedOnlyWhenWatchingAndChanged) {
    EditableSettings v = page_of(snapshot);
    v.watch.folder = fs::path("//server/share");
    EXPECT_TRUE(run(v)) << "watching off: stored without a check";

    snapshot.watch.enabled = true;
    // Missing from the fake disk, so a probe would refuse it. The save must pass because the
    // folder is the one already stored.
    snapshot.watch.folder = fs::path("/home/u/Sparita");
    v = page_of(snapshot);
    v.watch.folder = fs::path("/home/u/Sparita/");
    disk.probes = 0;
    EXPECT_TRUE(run(v)) << "the same folder, written with a slash, is not probed again";
    EXPECT_EQ(disk.probes, 0);

    // The folder is still the same, but watching now goes from off to on. That alone brings the
    // probe back, and the missing folder is refused.
    snapshot.watch.enabled = false;
    v.watch.enabled = true;
    EXPECT_FALSE(run(v)) << "switched on again: probed";
}

TEST_F(ApplySettings, ShortcutOffAndEmptiedKeepsTheLastKeys) {
    snapshot.shortcut.keys = "Ctrl+Alt+K";
    EditableSettings v = page_of(snapshot);
    // Blank keys are accepted when the shortcut is off, and the stored keys stay for the next time
    // it is switched on. Keys that are present but bad are refused even when it is off.
    v.shortcut = ShortcutConfig{false, "  "};
    auto r = run(v);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->shortcut.keys, "Ctrl+Alt+K");
    EXPECT_FALSE(r->shortcut.enabled);
}

TEST(ValidateHhmm, Table) {
    // An empty optional marks a refusal. Spaces around the time are trimmed, but the hour needs
    // two digits, and the last case ends in a digit outside ASCII, which must not pass as a
    // number.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"08:30", "08:30"}, {" 07:05 ", "07:05"}, {"00:00", "00:00"}, {"23:59", "23:59"}, {"24:00", {}},
        {"12:60", {}},      {"7:05", {}},         {"0730", {}},        {"", {}},           {"ab:cd", {}},
        {"12:3٣", {}},
    };
    for (const auto& [value, expected] : cases) {
        auto r = validate_hhmm("X", value);
        if (expected) {
            ASSERT_TRUE(r) << value;
            EXPECT_EQ(*r, *expected);
        } else {
            EXPECT_FALSE(r) << value;
        }
    }
}

TEST(SearchRoots, UncAndSameFolder) {
    EXPECT_TRUE(is_unc_path("//srv/x"));
    EXPECT_TRUE(is_unc_path("\\\\srv\\x"));
    EXPECT_FALSE(is_unc_path("/srv"));
    EXPECT_FALSE(is_unc_path("/"));
    // Comparing the paths with == would call these different, since a closing slash adds an empty
    // last element.
    EXPECT_TRUE(same_folder(fs::path("/a/b"), fs::path("/a/b/")));
    // A common beginning is not enough: "/a/bc" is a neighbour of "/a/b", not the same folder.
    EXPECT_FALSE(same_folder(fs::path("/a/b"), fs::path("/a/bc")));
}

TEST(SearchRoots, ValidateTable) {
    set_ui_language(Language::it);
    FakeDisk disk;
    const ApplyRules rules = disk.rules();
    // Not on the fake disk. A folder that is already stored is kept while it is absent, such as an
    // unplugged drive, whereas a new one that is missing is refused.
    const std::vector<fs::path> stored = {"/media/assente"};
    struct Case {
        std::vector<std::string> roots;
        bool portable;
        // Holds the accepted folders as a list, or the refusal as a single string.
        std::variant<std::vector<std::string>, std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"  ", "/home/u/Documenti"}, false, std::vector<std::string>{"/home/u/Documenti"}},
        {{"/home/u/../x"}, true, std::string("Cerca nel computer: il percorso non può contenere \"..\".")},
        {{"//srv/share"}, false, std::string("Cerca nel computer: le cartelle di rete non si possono usare.")},
        {{"/mnt/nas/x"}, false, std::string("Cerca nel computer: le cartelle di rete non si possono usare.")},
        {{"Documenti"}, false, std::string("Cerca nel computer: scrivi il percorso completo di Documenti.")},
        {{"Documenti"}, true, std::vector<std::string>{"Documenti"}},
        {{"/home/u/Nulla"}, false, std::string("Cerca nel computer: non trovo la cartella /home/u/Nulla.")},
        {{"/media/assente"}, false, std::vector<std::string>{"/media/assente"}},
        {{"/media/a", "/media/a/", "/home/u/Documenti"}, false,
         std::vector<std::string>{"/media/a", "/home/u/Documenti"}},
    };
    for (const auto& c : cases) {
        auto r = validate_search_roots(stored, c.roots, c.portable, rules);
        if (std::holds_alternative<std::string>(c.expected)) {
            ASSERT_FALSE(r) << c.roots.front();
            EXPECT_EQ(r.error(), std::get<std::string>(c.expected));
        } else {
            ASSERT_TRUE(r) << c.roots.front() << ": " << r.error();
            std::vector<std::string> got;
            // Compared as text and in order, so the test also fixes which spelling survives: of
            // "/media/a" and "/media/a/" the first one stays.
            for (const auto& p : *r) got.push_back(p.string());
            EXPECT_EQ(got, std::get<std::vector<std::string>>(c.expected));
        }
    }
}

TEST(SearchRoots, AtMostTenDistinctFolders) {
    FakeDisk disk;
    std::vector<std::string> roots;
    for (int i = 0; i < 11; ++i) {
        // All eleven exist on the fake disk, which leaves their number as the one reason to
        // refuse.
        disk.folders.insert("/r/" + std::to_string(i));
        roots.push_back("/r/" + std::to_string(i));
    }
    set_ui_language(Language::it);
    auto eleven = validate_search_roots({}, roots, false, disk.rules());
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error(), "Cerca nel computer: al massimo 10 cartelle in più.");
    // Still eleven entries, but "/r/3/" repeats "/r/3". Ten distinct folders remain, so the limit
    // is applied after duplicates are dropped.
    roots[10] = "/r/3/";
    auto ten = validate_search_roots({}, roots, false, disk.rules());
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->size(), 10u);
}

TEST(SearchRoots, ComputerOfThePortableFolders) {
    set_ui_language(Language::it);
    SearchConfig stored;
    stored.roots = {"/a/uno", "/a/due"};
    stored.roots_machine = "A";
    using Roots = std::vector<fs::path>;
    // Without portable mode no computer is recorded for the folders.
    EXPECT_EQ(search_roots_machine(stored, Roots{"/a/uno"}, false, "B"), std::nullopt);
    // A relative folder is not tied to a computer, so none is recorded even in portable mode.
    EXPECT_EQ(search_roots_machine(stored, Roots{"Relativa"}, true, "B"), std::nullopt);
    EXPECT_EQ(search_roots_machine(stored, Roots{"/a/uno", "/a/due"}, true, "B"), "A");
    // Removing folders on computer B leaves the rest as A's, so the name stays "A".
    EXPECT_EQ(search_roots_machine(stored, Roots{"/a/due"}, true, "B"), "A");
    // One name covers the whole list, so A's folder cannot stand beside a new one from B. The
    // message names the old folders to remove.
    auto mixed = search_roots_machine(stored, Roots{"/a/uno", "/b/nuova"}, true, "B");
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error(),
              "Cerca nel computer: /a/uno sono cartelle di un altro computer. Toglile prima di aggiungerne di nuove.");
    // All of A's folders are gone, so the list can pass to B.
    EXPECT_EQ(search_roots_machine(stored, Roots{"/b/nuova"}, true, "B"), "B");
    SearchConfig fresh;
    EXPECT_EQ(search_roots_machine(fresh, Roots{"/b/nuova"}, true, "B"), "B");
}

TEST(ApplySettingsCommit, KeepsTheFieldsOfOtherWritersAndSkipsAnUnchangedSave) {
    set_ui_language(Language::it);
    test::TempDir dir{"norvik-apply"};
    const fs::path file = dir / "config.json";
    Config start = default_config();
    // The file must exist first, so that its write time can show whether a later save touched it.
    ASSERT_TRUE(save_config(file, start));
    SettingsStore store(file, start);
    FakeDisk disk;

    // Nothing changed: no file is written.
    const auto before = fs::last_write_time(file);
    EditableSettings same = page_of(start);
    auto unchanged = apply_settings(ApplyInputs{same, false, start, false, "pc"}, disk.rules(), store);
    ASSERT_TRUE(unchanged) << unchanged.error();
    EXPECT_EQ(fs::last_write_time(file), before);

    // The same folders written with a closing slash are the same settings.
    store.update("x", [](Config& c) {
        c.organizer.destination_root = fs::path("/home/u/Documenti");
        c.watch.folder = fs::path("/home/u/Scaricati");
        c.search.roots = {"/media/a"};
    });
    // Page and snapshot are taken after the update, so the closing slashes below are the sole
    // difference from what is stored.
    start = store.current();
    const auto stored = fs::last_write_time(file);
    EditableSettings slashed = page_of(start);
    slashed.destination_root = "/home/u/Documenti/";
    slashed.watch.folder = fs::path("/home/u/Scaricati/");
    slashed.search = SearchEditable{{"/media/a/"}, start.search.read_contents};
    auto same_folders = apply_settings(ApplyInputs{slashed, false, start, false, "pc"}, disk.rules(), store);
    ASSERT_TRUE(same_folders) << same_folders.error();
    EXPECT_EQ(fs::last_write_time(file), stored);
    // The stored spelling stays; the slashed one from the page does not replace it.
    EXPECT_EQ(store.current().organizer.destination_root, fs::path("/home/u/Documenti"));

    // Meanwhile the model commands and the autostart choice wrote their fields.
    store.update("x", [](Config& c) {
        c.llm.ctx_size = 8192;
        c.llm.gpu_failed = true;
        c.hardware.model_proposed = true;
        c.system.autostart_wanted = true;
        c.system.autostart_proposed = true;
        c.model.sha256 = "abc";
    });
    EditableSettings v = page_of(start);
    v.pet.tricks = false;
    // The commit has to put the page's change onto the store's current settings. Writing back the
    // whole old snapshot would lose the fields set just above.
    auto r = apply_settings(ApplyInputs{v, false, start, false, "pc"}, disk.rules(), store);
    ASSERT_TRUE(r) << r.error();
    const Config now = store.current();
    EXPECT_FALSE(now.pet.tricks);
    EXPECT_EQ(now.llm.ctx_size, 8192u);
    EXPECT_TRUE(now.llm.gpu_failed);
    EXPECT_TRUE(now.hardware.model_proposed);
    EXPECT_TRUE(now.system.autostart_wanted && now.system.autostart_proposed);
    EXPECT_EQ(now.model.sha256, "abc");
    auto on_disk = deserialize_config(test::read_file(file));
    ASSERT_TRUE(on_disk);
    // The file and the store must agree after the commit, which covers the other writers' fields
    // on disk as well.
    EXPECT_EQ(*on_disk, now);

    // A refused value leaves the file and the settings as they were.
    const std::string bytes = test::read_file(file);
    // The rest of the page would be accepted, so this one bad time must stop the save as a whole
    // before the store or the file changes.
    v.pet.night_end = "25:00";
    EXPECT_FALSE(apply_settings(ApplyInputs{v, false, start, false, "pc"}, disk.rules(), store));
    EXPECT_EQ(test::read_file(file), bytes);
    EXPECT_EQ(store.current(), now);
}

}  // namespace
}  // namespace norvik
