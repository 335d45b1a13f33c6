// The portable run's journal and its clean-up over a fake home.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include "desktop/portable/cleanup.h"
#include "desktop/portable/desktop_entry.h"
#include "desktop/portable/journal.h"
#include "desktop/portable/portable_session.h"
#include "desktop/remove_path.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::write_file;

// Exercises the portable run's life on real files in a temporary home: a journal records what
// existed before the run, and the clean-up later compares the folders with it and removes the
// program's roots that appeared since. The first tests check text forms alone: journal JSON,
// encoded names, cleaner arguments, session ids and desktop entries. Most FakeHome tests then
// follow one order: snapshot and write the journal, create files as the run would, clean, and look
// at the summary and at what is left. Session id and machine name decide whether a readable
// journal is applied.
TEST(Journal, RoundTripsInTheWrittenLayout) {
    Journal j{"123-1734180000000000000", "host\\anna",
              Snapshot{{"config/com.quarnet.norvik", "data/com.quarnet.norvik/sub"},
                       {{"config/com.quarnet.norvik", "a \"b\".json"}, {"data/com.quarnet.norvik/sub", "x%25"}}}};
    const std::string text = journal_json(j);
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 1);  // the one inside a name
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // JSON doubles the one backslash of the machine name, and the C++ literal doubles each of
    // those again, hence four here.
    EXPECT_TRUE(text.starts_with("{\"session\":\"123-1734180000000000000\",\"machine\":\"host\\\\anna\",\"before\":{\"keys\":["));
    const auto back = read_journal(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, j);
    // An empty journal still writes its members out, because the reader insists on them: a text
    // without "before" is refused in the next test.
    EXPECT_EQ(journal_json(Journal{}), "{\"session\":\"\",\"machine\":\"\",\"before\":{\"keys\":[],\"values\":[]}}");
}

TEST(Journal, ReadsAnyMemberOrderOrAnArrayAndRefusesTheRest) {
    // Members are found by name, so their order does not matter, and the unknown x is skipped.
    const auto reordered = read_journal(R"({"before":{"values":[],"keys":["k"]},"x":1,"machine":"m","session":"s"})");
    ASSERT_TRUE(reordered) << reordered.error();
    EXPECT_EQ(reordered->before.keys, std::set<std::string>{"k"});
    // The array form gives the fields by position: session, machine, then "before" as an array of
    // keys and values.
    const auto as_array = read_journal(R"(["s","m",[["k"],[["k","v"]]]])");
    ASSERT_TRUE(as_array) << as_array.error();
    EXPECT_EQ(as_array->session, "s");

    struct Row {
        std::string text;
        // Text the error must contain. An empty fragment is found in any string, so those rows
        // demand a refusal and leave its wording open.
        std::string_view fragment;
    };
    // The last row nests 100,000 arrays: reading it must end in an error value, not by running out
    // of stack.
    const Row rows[] = {
        {"", ""},
        {"[]", "struct Journal"},
        {R"({"session":"s","machine":"m"})", "before"},
        {R"({"session":"s","session":"t","machine":"m","before":{"keys":[],"values":[]}})", ""},
        {R"({"session":1,"machine":"m","before":{"keys":[],"values":[]}})", "string"},
        {R"({"session":"s","machine":"m","before":[]})", "struct Snapshot"},
        {R"({"session":"s","machine":"m","before":{"keys":[1],"values":[]}})", "string"},
        {R"({"session":"s","machine":"m","before":{"keys":[],"values":[["a"]]}})", ""},
        {"\xEF\xBB\xBF{}", ""},
        {R"({"session":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", "annidato"},
    };
    for (const Row& r : rows) {
        const auto read = read_journal(r.text);
        ASSERT_FALSE(read) << r.text;
        EXPECT_NE(read.error().find(r.fragment), std::string::npos) << read.error();
    }
}

TEST(Journal, NamesThatAreNoTextKeepTheirBytes) {
    // The percent sign has to be escaped too: if %41 were stored as it stands, decoding would turn
    // it into the letter A. The last name is a genuine U+FFFD, which must stay distinct from
    // invalid bytes.
    for (std::string_view name : {"plain", "50%", "caff\xC3\xA8", "bad\xFF\xFE", "%41", "\xEF\xBF\xBD"}) {
        EXPECT_EQ(decode_name(encode_name(name)), name);
    }
    // An invalid byte becomes a percent sign and two hex digits, so the journal's text stays valid
    // UTF-8.
    EXPECT_EQ(encode_name("bad\xFF"), "bad%FF");
}

TEST(CleanerArgs, TheParentIdIsDigitsOnly) {
    struct Row {
        std::vector<std::string> args;
        std::optional<std::uint32_t> parent;
        std::string session;
    };
    // Parent and session are judged separately: a refused id still leaves the session in place.
    // The id must fit 32 bits, so 4294967295 is taken and 4294967296 gives none instead of
    // wrapping to 0. One leading plus is accepted, a minus or a space is not. A session with an
    // invalid byte comes back empty, and arguments after the second are ignored.
    const Row rows[] = {
        {{"42", "42-100"}, 42, "42-100"},
        {{"+42", "s"}, 42, "s"},
        {{"-42", "s"}, std::nullopt, "s"},
        {{" 42", "s"}, std::nullopt, "s"},
        {{"42 ", "s"}, std::nullopt, "s"},
        {{"", "s"}, std::nullopt, "s"},
        {{"4294967295"}, 4294967295u, ""},
        {{"4294967296"}, std::nullopt, ""},
        {{"12a"}, std::nullopt, ""},
        {{}, std::nullopt, ""},
        {{"1", "bad\xFF"}, 1, ""},
        {{"1", "s", "extra"}, 1, "s"},
    };
    for (const Row& r : rows) {
        const CleanerArgs a = parse_cleaner_args(r.args);
        EXPECT_EQ(a.parent, r.parent);
        EXPECT_EQ(a.session, r.session);
    }
    // The time counts in 100 ns steps: the id ends in two zeros.
    const std::pair<std::chrono::nanoseconds, std::string> ids[] = {
        {1734180000123456700ns, "77-1734180000123456700"},
        {1734180000123456789ns, "77-1734180000123456700"},
        {1734180000123456799ns, "77-1734180000123456700"},
        {99ns, "77-0"},
        {-5ns, "77-0"},
    };
    for (const auto& [since, id] : ids) {
        // The cast brings the nanoseconds to the clock's own step. Times are cut down, not
        // rounded: 1734180000123456799 loses 99 and ends in 700, and 99 ns becomes 0. A time
        // before the epoch gives 0 as well, so the id never holds a second dash.
        EXPECT_EQ(make_session_id(77, std::chrono::system_clock::time_point{std::chrono::duration_cast<
                                          std::chrono::system_clock::duration>(since)}),
                  id);
    }
}

TEST(DesktopEntry, ReadsTheProgramOfExec) {
    // Only the [Desktop Entry] group counts, so the first Exec is passed over. Spaces around the
    // equals sign and the carriage return are dropped, and the escape \s becomes a space.
    EXPECT_EQ(desktop_entry_exec("[Other]\nExec=no\n[Desktop Entry]\r\nName=N\r\nExec = /a\\sb/norvik %U\r\n"),
              "/a b/norvik %U");
    EXPECT_EQ(desktop_entry_exec("[Desktop Entry]\nName=N\n"), std::nullopt);
    EXPECT_EQ(exec_program("\"/media/u/S T/Norvik/norvik\" --x"), "/media/u/S T/Norvik/norvik");
    // Inside quotes, a backslash before a quote makes it part of the path instead of its end.
    EXPECT_EQ(exec_program("\"/a\\\"b\" x"), "/a\"b");
    EXPECT_EQ(exec_program("/usr/bin/norvik %U"), "/usr/bin/norvik");
    // A quote that is never closed gives no program at all, not a partial path that might match
    // something.
    EXPECT_EQ(exec_program("\"unclosed"), std::nullopt);
    EXPECT_EQ(exec_program("   "), std::nullopt);
}

// A home of its own: the user's XDG folders and a stick with the portable program.
class FakeHome : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    test::TempDir home{"norvik-desktop-home"};
    CleanupPlaces places;

    void SetUp() override {
        // The data root is a folder called share, yet journal keys begin with data/: a key names
        // the role of the root, not its path on disk.
        places.user = {home / "config", home / "share", home / "cache"};
        places.portable_base = home / "stick" / "Norvik";
        places.data = places.portable_base / "data";
        places.machine = "host\\anna";
        fs::create_directories(places.data / "logs");
        for (const auto& p : {places.user.config, places.user.data, places.user.cache}) fs::create_directories(p);
        write_file(places.portable_base / "norvik", "#!/bin/sh\n");
    }

    void write_journal(const Journal& j) { write_file(places.data / kJournalFile, journal_json(j)); }
    // The snapshot is taken at the moment of the call, so the order inside a test matters: files
    // made earlier count as the user's, files made later as the run's.
    Journal journal_now(std::string session = "1-100") {
        return {std::move(session), places.machine, snapshot_webview_registry(places.user)};
    }
    fs::path journal_path() const { return places.data / kJournalFile; }
};

TEST_F(FakeHome, WhatAppearedDuringTheRunGoesAndNothingElse) {
    // Before the run: the user's own entries beside ours, and a cache root we keep.
    write_file(places.user.config / "other-app" / "settings.ini", "x");
    write_file(places.user.cache / "com.quarnet.norvik" / "old.bin", "x");
    write_journal(journal_now());
    // During the run.
    write_file(places.user.config / "com.quarnet.norvik" / "gtk" / "deep" / "state", "x");
    write_file(places.user.data / "com.quarnet.norvik" / "recent", "x");
    write_file(places.user.cache / "com.quarnet.norvik" / "new.bin", "x");
    write_file(places.user.config / "other-app" / "later.ini", "x");
    fs::create_directories(home / "outside");
    write_file(home / "outside" / "keep.txt", "x");
    // A link to a folder inside a new root: removal must drop the link without following it, or
    // keep.txt outside would go too.
    fs::create_directory_symlink(home / "outside", places.user.data / "com.quarnet.norvik" / "link");

    const auto summary = clean_registry_from_journal(places, "1-100");
    ASSERT_TRUE(summary);
    // Only the two new roots are counted. The folders nested in them, such as gtk/deep, go along
    // without a mention of their own.
    EXPECT_EQ(*summary,
              "pulizia PC: 2 chiavi, 0 valori, 0 icone del tray rimossi (chiavi: config/com.quarnet.norvik, "
              "data/com.quarnet.norvik)");
    EXPECT_FALSE(fs::exists(places.user.config / "com.quarnet.norvik"));
    // symlink_status does not follow links, so even a dangling link left under this name would
    // fail the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(places.user.data / "com.quarnet.norvik")));
    // A root present at the start is never touched, not even its new files.
    EXPECT_TRUE(fs::exists(places.user.cache / "com.quarnet.norvik" / "new.bin"));
    EXPECT_TRUE(fs::exists(places.user.config / "other-app" / "later.ini"));
    EXPECT_TRUE(fs::exists(home / "outside" / "keep.txt"));  // a link's target stays
    // A journal is used up once applied. One left behind would be taken for an unfinished session
    // at the next start.
    EXPECT_FALSE(fs::exists(journal_path()));
}

TEST_F(FakeHome, ARootHoldingAnInstalledNorvikIsLeftAlone) {
    write_journal(journal_now());
    // This database and the config.json below show an installed Norvik, so their roots stay
    // although they are newer than the journal. The cache root holds neither file and goes.
    write_file(places.user.data / "com.quarnet.norvik" / "norvik.db", "x");
    write_file(places.user.config / "com.quarnet.norvik" / "config.json", "{}");
    write_file(places.user.cache / "com.quarnet.norvik" / "web" / "x", "x");
    // nullopt asks for no particular session, so the journal is applied whatever id it carries.
    const auto summary = clean_registry_from_journal(places, std::nullopt);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, "pulizia PC: 1 chiavi, 0 valori, 0 icone del tray rimossi (chiavi: cache/com.quarnet.norvik)");
    EXPECT_TRUE(fs::exists(places.user.data / "com.quarnet.norvik" / "norvik.db"));
    EXPECT_TRUE(fs::exists(places.user.config / "com.quarnet.norvik" / "config.json"));
}

TEST_F(FakeHome, ForeignDamagedAndOtherSessionJournals) {
    // Another session's journal stays, silently.
    write_journal(journal_now("2-200"));
    write_file(places.user.config / "com.quarnet.norvik" / "x", "x");
    // An empty result means there is nothing to report: the journal and the new files wait for the
    // session they belong to.
    EXPECT_FALSE(clean_registry_from_journal(places, "1-100"));
    EXPECT_TRUE(fs::exists(journal_path()));
    EXPECT_TRUE(fs::exists(places.user.config / "com.quarnet.norvik" / "x"));

    // Another machine's: reported and deleted, nothing removed.
    Journal foreign = journal_now("1-100");
    foreign.machine = "other\\bob";
    // With an empty snapshot the config root would count as new, so the survival of x shows that
    // the machine is checked before anything is removed.
    foreign.before = {};
    write_journal(foreign);
    EXPECT_EQ(clean_registry_from_journal(places, "1-100"),
              "giornale di un altro PC o utente (other\\bob): lì le chiavi restano");
    EXPECT_FALSE(fs::exists(journal_path()));
    EXPECT_TRUE(fs::exists(places.user.config / "com.quarnet.norvik" / "x"));

    // Empty or damaged: reported with the reader's text and deleted, whatever the session.
    for (std::string_view bad : {"", "{\"session\":"}) {
        write_file(journal_path(), std::string(bad));
        // An unreadable text yields no session to compare with 9-9, so the mismatch cannot keep it
        // silent.
        const auto summary = clean_registry_from_journal(places, "9-9");
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->starts_with("giornale " + journal_path().string() + " illeggibile (")) << *summary;
        EXPECT_TRUE(summary->ends_with("): registro non pulito"));
        EXPECT_FALSE(fs::exists(journal_path()));
    }
    EXPECT_TRUE(fs::exists(places.user.config / "com.quarnet.norvik" / "x"));

    // None at all, or a folder in its place: nothing to say.
    EXPECT_FALSE(clean_registry_from_journal(places, std::nullopt));
    fs::create_directory(journal_path());
    EXPECT_FALSE(clean_registry_from_journal(places, std::nullopt));
}

TEST_F(FakeHome, ANewRootGoesWholeAnOldOneKeepsItsNewFiles) {
    write_file(places.user.config / "com.quarnet.norvik" / "old", "x");
    write_file(places.user.config / "com.quarnet.norvik" / "sub" / "kept", "x");
    Journal j = journal_now();
    // The root itself is new in this journal's eyes, its sub-folder is not.
    j.before.keys.erase("config/com.quarnet.norvik");
    write_journal(j);
    write_file(places.user.config / "com.quarnet.norvik" / "sub" / "new", "x");
    const auto summary = clean_registry_from_journal(places, std::nullopt);
    ASSERT_TRUE(summary);
    // One key is counted: the new root decides, and the sub-folder known to the journal neither
    // saves it nor appears separately.
    EXPECT_EQ(*summary, "pulizia PC: 1 chiavi, 0 valori, 0 icone del tray rimossi (chiavi: config/com.quarnet.norvik)");

    write_file(places.user.data / "com.quarnet.norvik" / "sub" / "kept", "x");
    write_journal(journal_now());
    write_file(places.user.data / "com.quarnet.norvik" / "sub" / "new", "x");
    // A root present at the start keeps even its new files: nothing is removed.
    const auto second = clean_registry_from_journal(places, std::nullopt);
    // The optional is compared directly with the text, so an empty one would fail too. With
    // nothing removed, the bracketed list of keys is left out.
    EXPECT_EQ(second, "pulizia PC: 0 chiavi, 0 valori, 0 icone del tray rimossi");
}

TEST_F(FakeHome, DesktopEntriesOfThePortableProgramGo) {
    const fs::path apps = places.user.data / "applications";
    const fs::path autostart = places.user.config / "autostart";
    const std::string inside = "[Desktop Entry]\nExec=\"" + (places.portable_base / "norvik").string() + "\" --x\n";
    write_file(apps / "com.quarnet.norvik.desktop", inside);
    write_file(autostart / "com.quarnet.norvik.desktop", inside);
    // A sibling folder whose name starts the same is somebody else's.
    write_file(apps / "com.quarnet.norvik-2.desktop",
               "[Desktop Entry]\nExec=" + (home / "stick" / "Norvik2" / "norvik").string() + "\n");
    // An installed Norvik's entry names a program outside the stick.
    write_file(apps / "com.quarnet.norvik.installed.desktop", "[Desktop Entry]\nExec=/usr/bin/true\n");
    // The same Exec under a foreign file name: both the name and the program must fit before an
    // entry is removed.
    write_file(apps / "other.desktop", inside);

    EXPECT_EQ(remove_tray_icon_entries(places), 2u);
    EXPECT_FALSE(fs::exists(apps / "com.quarnet.norvik.desktop"));
    EXPECT_FALSE(fs::exists(autostart / "com.quarnet.norvik.desktop"));
    EXPECT_TRUE(fs::exists(apps / "com.quarnet.norvik-2.desktop"));
    EXPECT_TRUE(fs::exists(apps / "com.quarnet.norvik.installed.desktop"));
    EXPECT_TRUE(fs::exists(apps / "other.desktop"));
    // The list records each removed entry by folder and file name. The next call depends on it,
    // since the new entry's program no longer lies under the portable folder.
    EXPECT_EQ(test::read_file(places.data / kTrayListFile),
              "applications/com.quarnet.norvik.desktop\nautostart/com.quarnet.norvik.desktop\n");

    // A listed entry whose program went with the stick's old mount point is still ours.
    write_file(apps / "com.quarnet.norvik.desktop", "[Desktop Entry]\nExec=/media/anna/OLDSTICK/Norvik/norvik\n");
    EXPECT_EQ(remove_tray_icon_entries(places), 1u);
    // A listed name that now starts a program that exists is the user's.
    write_file(apps / "com.quarnet.norvik.desktop", "[Desktop Entry]\nExec=/usr/bin/true\n");
    EXPECT_EQ(remove_tray_icon_entries(places), 0u);
    EXPECT_TRUE(fs::exists(apps / "com.quarnet.norvik.desktop"));
}

TEST_F(FakeHome, TheStartAppliesAnUnfinishedSessionAndWritesItsOwn) {
    write_journal(journal_now("5-500"));
    write_file(places.user.config / "com.quarnet.norvik" / "left", "x");
    const fs::path marker = home / "cleaner-started";
    const fs::path program = home / "fake-cleaner";
    // The script writes its arguments under a temporary name and then renames the file, so the
    // marker appears complete and the test cannot read half a line.
    write_file(program, "#!/bin/sh\necho \"$@\" > '" + marker.string() + ".tmp'\nmv '" + marker.string() +
                            ".tmp' '" + marker.string() + "'\n");
    // Includes the execute bit, without which the script could not be started.
    fs::permissions(program, fs::perms::owner_all);

    const auto notices = begin_portable_session(places, program);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text,
              "sessione precedente non chiusa del tutto: pulizia PC: 1 chiavi, 0 valori, 0 icone del tray rimossi "
              "(chiavi: config/com.quarnet.norvik)");
    // Zero keys, because the old journal is applied before the new snapshot is taken. In the
    // opposite order the leftover config root would be recorded as present at the start and kept
    // from then on.
    EXPECT_EQ(notices[1].text, "registro sorvegliato: 0 chiavi di WebView2 già presenti");
    EXPECT_FALSE(notices[1].warning);
    const auto written = read_journal(test::read_file(journal_path()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->machine, places.machine);
    // The process id, a dash and a time ending in two zeros, the form make_session_id gives.
    EXPECT_TRUE(std::regex_match(written->session, std::regex("[0-9]+-[0-9]*00"))) << written->session;
    // The cleaner was started with the flag, this process's id and the session.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Another process makes the marker, so its absence counts as a failure only after the 60 s of
    // polling.
    ASSERT_TRUE(fs::exists(marker));
    // The cleaner receives the very id stored in the new journal, which is how it later recognises
    // that journal as its own.
    EXPECT_EQ(test::read_file(marker), "--fine-sessione " + std::to_string(::getpid()) + " " + written->session + "\n");
}

TEST_F(FakeHome, AJournalThatCannotBeWrittenStartsNoCleaner) {
    // A folder under the journal's name makes the write fail for any user, whereas permission bits
    // would not stop root.
    fs::create_directory(journal_path());
    // This program does not exist, so an attempt to start it would add the other warning, seen in
    // the second half, as the last notice.
    const auto notices = begin_portable_session(places, home / "never-run");
    ASSERT_FALSE(notices.empty());
    EXPECT_TRUE(notices.back().warning);
    EXPECT_TRUE(notices.back().text.starts_with("giornale del registro non scritto ("));
    EXPECT_TRUE(notices.back().text.ends_with("): a fine sessione le chiavi di WebView2 restano"));

    fs::remove(journal_path());
    // With the name free again the journal can be written, so the start gets as far as the cleaner
    // and fails there.
    const auto missing = begin_portable_session(places, home / "never-run");
    EXPECT_TRUE(missing.back().warning);
    EXPECT_TRUE(missing.back().text.starts_with("processo di pulizia non avviato ("));
}

TEST_F(FakeHome, TheCleanerWritesOneLineAfterItsSession) {
    write_journal(journal_now("3-300"));
    write_file(places.user.cache / "com.quarnet.norvik" / "x", "x");
    const fs::path log = places.data / "logs" / kCleanLogFile;
    // A foreign session's cleaner writes nothing and leaves the journal.
    run_cleaner(places, {std::nullopt, "other"}, 0s, 0ms, [](const fs::path&) { return false; });
    EXPECT_FALSE(fs::exists(log));
    EXPECT_TRUE(fs::exists(journal_path()));
    // Its own: one line, with the web engine still holding its files.
    run_cleaner(places, {std::nullopt, "3-300"}, 0s, 0ms, [](const fs::path&) { return true; });
    // A busy web engine delays the clean-up but does not cancel it: the cache root goes and the
    // line merely gains a remark. The 60 s belongs to the wording, as the durations passed here
    // are zero.
    EXPECT_EQ(test::read_file(log),
              "sessione 3-300: pulizia PC: 1 chiavi, 0 valori, 0 icone del tray rimossi (chiavi: "
              "cache/com.quarnet.norvik) (WebView2 ancora aperto dopo 60 s)\n");
    EXPECT_FALSE(fs::exists(places.user.cache / "com.quarnet.norvik"));
    // Without a logs folder the clean-up still runs and no folder is made.
    fs::remove_all(places.data / "logs");
    write_journal(journal_now("4-400"));
    run_cleaner(places, {std::nullopt, "4-400"}, 0s, 0ms, [](const fs::path&) { return false; });
    EXPECT_FALSE(fs::exists(places.data / "logs"));
    // With no log to read, the vanished journal is the sign that the clean-up ran.
    EXPECT_FALSE(fs::exists(journal_path()));
}

// Ids written by older versions do not end in two zeros; their journals are
// still their sessions' own.
TEST_F(FakeHome, ASessionIdOfAnOlderVersionIsStillMatched) {
    write_journal(journal_now("4242-1734180000123456789"));
    // The two ids differ only in their last digits, 700 against 789. They are compared as they
    // stand, with no rounding, so this cleaner leaves the journal alone.
    run_cleaner(places, {std::nullopt, "4242-1734180000123456700"}, 0s, 0ms, [](const fs::path&) { return false; });
    EXPECT_TRUE(fs::exists(journal_path()));
    run_cleaner(places, {std::nullopt, "4242-1734180000123456789"}, 0s, 0ms, [](const fs::path&) { return false; });
    EXPECT_FALSE(fs::exists(journal_path()));
}

TEST_F(FakeHome, TheReleaseWaitTriesOnceAtLeast) {
    int asked = 0;
    // True from the callback means still in use. Even with a zero limit the question is put once,
    // and the wait then gives up with false.
    EXPECT_FALSE(wait_webview_released(places.data, 0s, [&](const fs::path& p) {
        ++asked;
        EXPECT_EQ(p, places.data / "webview");
        return true;
    }));
    EXPECT_EQ(asked, 1);
    int until = 3;
    // The counter falls to 2, 1 and 0, so the callback answers in use twice and released on the
    // third call, which ends the wait early.
    EXPECT_TRUE(wait_webview_released(places.data, 30s, [&](const fs::path&) { return --until > 0; }));
}

TEST_F(FakeHome, RemovePathRemovesOneFileNeverAFolder) {
    test::LogCapture log({"norvik_lib::desktop::windows"});
    const fs::path file = home / "llama-server.pid";
    write_file(file, "1");
    // On POSIX, removing a file needs write permission on its folder, not on the file, so a
    // read-only one goes as well.
    fs::permissions(file, fs::perms::owner_read);
    remove_path(file);
    EXPECT_FALSE(fs::exists(file));
    remove_path(file);
    remove_path(home / "no" / "such" / "file");
    // A file already gone and a missing parent folder both count as done, so neither is logged.
    EXPECT_EQ(log.text(), "");
    fs::create_directory(home / "folder");
    // The folder is empty, and std::filesystem::remove would delete it. Its survival shows that
    // remove_path refuses folders even then.
    remove_path(home / "folder");
    EXPECT_TRUE(fs::is_directory(home / "folder"));
    EXPECT_TRUE(log.contains("impossibile rimuovere " + (home / "folder").string() + ": ")) << log.text();
    // A link goes, its target stays.
    write_file(home / "target", "x");
    fs::create_symlink(home / "target", home / "link");
    remove_path(home / "link");
    EXPECT_TRUE(fs::exists(home / "target"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "link")));
}

}  // namespace
}  // namespace norvik::desktop
