// Start with the computer through XDG autostart entries, on a temporary
// $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS: the entry's text, switching on and
// off, masking a machine-wide entry, the start-up repair and the settings
// page's switch with its restore on a refusal.
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/language.h"
#include "core/runtime.h"
#include "platform/locations.h"
#include "platform/start_entry.h"
#include "settings/autostart/autostart.h"
#include "settings/autostart/autostart_choice.h"
#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "../scoped_env.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// No test of this file may reach the real autostart folders: outside the
// fixture below, the configuration folders are empty private ones.
class PrivateConfigFolders : public ::testing::Environment {
public:
    // Both variables point below one fresh folder, at `config` and `etc`, which SetUp does not
    // create. A test outside the fixture therefore finds no autostart entry there, neither a
    // user's nor a machine-wide one.
    void SetUp() override {
        dir_ = std::make_unique<test::TempDir>("norvik-xdg-none");
        home_ = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", (dir_->path() / "config").string());
        dirs_ = std::make_unique<test::ScopedEnv>("XDG_CONFIG_DIRS", (dir_->path() / "etc").string());
    }
    // Undone in the reverse order of SetUp, so that the variables let go of the folder before the
    // folder object itself is destroyed.
    void TearDown() override {
        dirs_.reset();
        home_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScopedEnv> home_, dirs_;
};
// The variable exists for its initializer: registering during static initialization puts the
// environment in place before main runs the tests. GoogleTest takes ownership of the object, so
// nothing here may delete it.
const auto* const private_config_folders = ::testing::AddGlobalTestEnvironment(new PrivateConfigFolders);

// Checks the quoting of a single Exec argument, before the key file's own escaping is added on
// top. The result is wrapped in double quotes even where nothing needs it; inside them `"`, `$`, a
// backtick and `\` get a backslash, while `%` is doubled because a single one starts a field code.
// So `/home/u/%f/norvik` must come out with `%%f`, or the launcher would put a file name there.
TEST(ExecQuoting, DesktopEntryRules) {
    using platform::quote_exec_argument;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/norvik/norvik", R"("/opt/norvik/norvik")"},
        {"/home/u/My Apps/norvik", R"("/home/u/My Apps/norvik")"},
        {"/home/u/100%/norvik", R"("/home/u/100%%/norvik")"},
        {"/home/u/%f/norvik", R"("/home/u/%%f/norvik")"},
        {R"(/home/u/a"b/norvik)", R"("/home/u/a\"b/norvik")"},
        {"/home/u/$HOME/n", R"("/home/u/\$HOME/n")"},
        {"/home/u/`x`/n", R"("/home/u/\`x\`/n")"},
        {R"(/home/u/a\b/n)", R"("/home/u/a\\b/n")"},
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_exec_argument(arg), quoted) << arg;
}

// The bytes C2 85 and the following `b` stand in two adjacent literals because a hex escape takes
// as many hex digits as it finds: written together, `\x85b` would be read as one escape.
TEST(ExecQuoting, ControlCharactersBlockInsteadOfWritingAnEntry) {
    set_ui_language(Language::it);
    // C0 and C1 controls (U+0085 is a line break to some readers), DEL, and
    // bytes that are not UTF-8.
    for (const std::string path : std::vector<std::string>{"/opt/a\nb/norvik", "/opt/a\tb/norvik", "/opt/a\x7f/norvik",
                                                           "/opt/\xff/norvik", "/opt/a\xc2\x85" "b/norvik",
                                                           "/opt/a\xc2\x9f/norvik"}) {
        EXPECT_EQ(platform::start_entry_blocked(path), platform::StartBlock::unusable_path) << path;
        // A blocked path still yields a handle, one that carries the reason. That keeps "cannot
        // start from here" apart from "has no autostart at all", which is the missing handle of
        // portable and demo runs.
        auto handle = build_autostart_handle(path, false, false);
        ASSERT_TRUE(handle);
        auto on = set_autostart_entry(&*handle, true);
        ASSERT_FALSE(on);
        // The kind shows that the refusal comes from the path and not from a failed write, which
        // would be system_refused.
        EXPECT_EQ(on.error().kind, AutostartError::Kind::not_from_here);
        EXPECT_NE(autostart_view(&*handle).blocked, std::nullopt);
    }
    EXPECT_EQ(platform::start_entry_blocked("/tmp/norvik/norvik"), platform::StartBlock::temporary_folder);
    EXPECT_EQ(platform::start_entry_blocked("/opt/norvik/norvik"), std::nullopt);
    // Bytes above 0x7F are no reason to block by themselves: `è` is C3 A8 in UTF-8, a letter,
    // whereas C2 85 decodes to a control.
    EXPECT_EQ(platform::start_entry_blocked("/opt/Programmi è ü/norvik"), std::nullopt) << "letters are no controls";
}

// A removable drive is told by its block device, as sysfs describes it: a
// USB bus, the device's own removable flag (on the disk of a partition), or
// an SD card; built-in disks and flash memory are not.
TEST(RemovableDrive, TheDeviceSaysItOrItsBusDoes) {
    test::TempDir sys{"norvik-sysfs"};
    const fs::path block = sys / "dev" / "block";
    fs::create_directories(block);
    // Builds one device the way sysfs lays it out: the disk's folder holds `removable`, a
    // partition is a subfolder with a `partition` file, and `dev/block/<major>:<minor>` links to
    // whichever of the two the number names. For a partition the flag must therefore be looked up
    // one level above the link's target.
    const auto device = [&](const std::string& id, const std::string& disk_path, const std::string& partition,
                            const std::string& removable, const std::string& type = "") {
        const fs::path disk = sys / "devices" / disk_path;
        write_file(disk / "removable", removable + "\n");
        if (!type.empty()) write_file(disk / "device" / "type", type + "\n");
        fs::path target = disk;
        if (!partition.empty()) {
            target = disk / partition;
            write_file(target / "partition", "1\n");
        }
        // The link's text has to be relative to the folder that holds the link, since that is
        // where a relative symlink is resolved from.
        fs::create_directory_symlink(fs::relative(target, block), block / id);
    };
    // This stick reports `removable` as 0, so only the `usb1` part of its path can give it away.
    // The optical drive below is the opposite case: an ATA path, but a flag of 1.
    device("8:17", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb1", "0");
    device("8:1", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda1", "0");
    device("11:0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "", "1");
    device("259:1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme0n1p1", "0");
    // The two mmc devices both report 0 and differ in `device/type`: SD counts as removable, MMC
    // does not.
    device("179:1", "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "0", "SD");
    device("179:9", "platform/fe340000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", "mmcblk1p1", "0", "MMC");
    // No link was made for 7:0. A device that cannot be found under `dev/block` has to count as
    // not removable instead of failing.
    const std::vector<std::tuple<unsigned, unsigned, bool>> cases = {
        {8, 17, true}, {8, 1, false}, {11, 0, true}, {259, 1, false}, {179, 1, true}, {179, 9, false}, {7, 0, false},
    };
    for (const auto& [major, minor, removable] : cases) {
        EXPECT_EQ(platform::removable_block_device(block, major, minor), removable) << major << ":" << minor;
    }
    // The mount folders of removable media, by their place alone.
    EXPECT_TRUE(platform::on_removable_drive("/media/anna/CHIAVETTA/norvik/norvik"));
    EXPECT_TRUE(platform::on_removable_drive("/run/media/anna/STICK/norvik"));
    EXPECT_FALSE(platform::on_removable_drive("/opt/norvik/norvik"));
}

TEST(AutostartTexts, EveryRefusalInBothLanguages) {
    using Kind = AutostartError::Kind;
    struct Case {
        AutostartError error;
        const char* it;
        const char* en;
    };
    // The detail is appended after the colon for not_from_here and system_refused; not_available
    // has a fixed sentence and is given an empty detail.
    const std::vector<Case> cases = {
        {{Kind::not_available, {}},
         "L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su questo computer.",
         "Starting with the computer isn't available in the portable version: it would leave traces on this computer."},
        {{Kind::not_from_here, "X"}, "Da qui non posso partire da sola con il computer: X",
         "From here I can't start on my own with the computer: X"},
        {{Kind::system_refused, "Permission denied (os error 13)"},
         "Il sistema non mi lascia cambiare l'avvio automatico: Permission denied (os error 13)",
         "The system won't let me change the automatic start: Permission denied (os error 13)"},
    };
    // One error object is asked for its text twice, with the language switched in between. The
    // text must be put together when it is asked for, not when the error is made.
    for (const auto& c : cases) {
        set_ui_language(Language::it);
        EXPECT_EQ(c.error.text(), c.it);
        set_ui_language(Language::en);
        EXPECT_EQ(c.error.text(), c.en);
    }
    // Each reason reads well alone (under the settings page's switch) and
    // after the refusal's colon, in both languages.
    for (const auto reason : {platform::StartBlock::temporary_folder, platform::StartBlock::removable_drive,
                              platform::StartBlock::unusable_path}) {
        for (const auto language : {Language::it, Language::en}) {
            set_ui_language(language);
            const std::string text = start_block_text(reason);
            EXPECT_TRUE(text.starts_with("Norvik ") && text.ends_with(".")) << text;
        }
    }
    set_ui_language(Language::en);
    // The reason in the status follows the language of the moment.
    AutostartHandle tmp = *build_autostart_handle("/tmp/x/norvik", false, false);
    // The same handle gives both texts, so it has to hold the reason as a code and leave the
    // wording to autostart_view.
    const auto en = autostart_view(&tmp).blocked;
    set_ui_language(Language::it);
    const auto it = autostart_view(&tmp).blocked;
    ASSERT_TRUE(en && it);
    EXPECT_NE(*en, *it);
    // The language is still Italian here, which is why `*it` fits. The reason is pasted into the
    // expected JSON as it is, so this comparison holds only while that text has no character JSON
    // must escape, such as a quote or a backslash.
    EXPECT_EQ(write_autostart_status(autostart_view(&tmp)).dump(),
              R"({"available":true,"enabled":false,"blocked":")" + *it + R"("})");
}

TEST(AutostartHandle, NoneInPortableAndDemoRuns) {
    // Either of the two flags is enough on its own to leave the run without a handle.
    EXPECT_FALSE(build_autostart_handle("/opt/n/norvik", true, false));
    EXPECT_FALSE(build_autostart_handle("/opt/n/norvik", false, true));
    const AutostartStatus none = autostart_view(nullptr);
    EXPECT_EQ(none, (AutostartStatus{false, false, std::nullopt}));
    EXPECT_EQ(write_autostart_status(none).dump(), R"({"available":false,"enabled":false,"blocked":null})");
    // A null handle is a legal argument meaning "no autostart here": viewing it gives the plain
    // all-off status, and switching it on gives an error to show.
    auto refused = set_autostart_entry(nullptr, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AutostartError::Kind::not_available);
}

// A private configuration home and one machine-wide folder.
class XdgAutostart : public ::testing::Test {
protected:
    // Declaration order matters: the variables and paths below are built from `home`, so it must
    // come first, and it is then destroyed last.
    test::TempDir home{"norvik-xdg"};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", (home / "config").string()};
    test::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (home / "etc").string()};
    // Both files have the same name on purpose. By the XDG autostart rules an entry in the user's
    // folder replaces the machine-wide one of that name, and the masking tests rest on this.
    fs::path own = home / "config" / "autostart" / "com.quarnet.norvik.desktop";
    fs::path machine = home / "etc" / "autostart" / "com.quarnet.norvik.desktop";
    // A path that needs every kind of quoting.
    AutostartHandle handle = *build_autostart_handle("/opt/My Apps/100%/nor\"vik", false, false);
    Config start = default_config();
    fs::path config_file = home / "config.json";

    // The expected messages in these tests are Italian, and config.json must exist before a test
    // compares its text. The check on `reason` makes sure that the awkward path, with its space,
    // `%` and quote, is not itself blocked; otherwise every switch-on would fail for the wrong
    // cause.
    void SetUp() override {
        set_ui_language(Language::it);
        ASSERT_FALSE(handle.reason);
        ASSERT_TRUE(save_config(config_file, start));
    }
    // Reads config.json again instead of asking the store, which tells a change that was saved
    // from one held only in memory.
    Config on_disk() { return *deserialize_config(read_file(config_file)); }
    static bool validates(const fs::path& file) {
        // The error stream is merged into the output so that the check below sees everything the
        // validator prints. A mere warning, which may still end with exit code 0, fails the test
        // too. The path goes between single quotes and so must not contain one itself.
        const std::string cmd = "desktop-file-validate '" + file.string() + "' 2>&1";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        if (!pipe) return false;
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        // The output is read to its end before pclose, which waits for the validator. It returns a
        // wait status, and that is 0 just when the command exited normally with code 0.
        const int rc = ::pclose(pipe);
        EXPECT_EQ(out, "") << file;
        return rc == 0;
    }
};

TEST_F(XdgAutostart, OnWritesAValidEntryAndOffRemovesIt) {
    EXPECT_FALSE(autostart_enabled(&handle));
    ASSERT_TRUE(set_autostart_entry(&handle, true));
    ASSERT_TRUE(fs::exists(own));
    EXPECT_TRUE(validates(own));
    const std::string text = read_file(own);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Norvik\n"), std::string::npos);
    // Two layers of escaping meet here. Exec quoting turns the path's `"` into `\"`, then the key
    // file doubles the backslash, which gives `\\"` in the file. The `%` was doubled by the
    // quoting alone.
    EXPECT_NE(text.find(R"(Exec="/opt/My Apps/100%%/nor\\"vik")"), std::string::npos) << text;
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    // The session passes the entry over once the program is uninstalled.
    EXPECT_NE(text.find("TryExec=/opt/My Apps/100%/nor\"vik\n"), std::string::npos) << text;
    EXPECT_TRUE(autostart_enabled(&handle));
    EXPECT_EQ(autostart_view(&handle), (AutostartStatus{true, true, std::nullopt}));

    ASSERT_TRUE(set_autostart_entry(&handle, false));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(autostart_enabled(&handle));
    // Off again: nothing to remove is fine.
    EXPECT_TRUE(set_autostart_entry(&handle, false));
}

TEST_F(XdgAutostart, MachineWideEntryIsReadAndMaskedWhenSwitchedOff) {
    write_file(machine, "[Desktop Entry]\nType=Application\nName=Norvik\nExec=/usr/bin/norvik\n");
    // The entry's Exec names another program than the handle does. Its presence under the shared
    // file name is what counts, not where it points.
    EXPECT_TRUE(autostart_enabled(&handle));
    // Removing our own file would not be enough, since the machine-wide entry would take effect
    // again. Switching off therefore writes an entry of ours with Hidden=true over it.
    ASSERT_TRUE(set_autostart_entry(&handle, false));
    ASSERT_TRUE(fs::exists(own));
    EXPECT_TRUE(validates(own));
    EXPECT_NE(read_file(own).find("Hidden=true\n"), std::string::npos);
    EXPECT_EQ(read_file(own).find("TryExec="), std::string::npos) << "a mask holds whatever happens to the program";
    EXPECT_FALSE(autostart_enabled(&handle));
    EXPECT_TRUE(fs::exists(machine)) << "the system's file is never touched";
    // On again: the mask gives way to a switched-on entry of our own.
    ASSERT_TRUE(set_autostart_entry(&handle, true));
    EXPECT_TRUE(autostart_enabled(&handle));
}

TEST_F(XdgAutostart, HandMadeEntriesAreReadByTheSessionsRules) {
    // `enabled` and `readable` are separate because a valid entry that is switched off and a text
    // that is no entry both give false. The repair needs the difference: the first is the user's
    // decision, the second tells it nothing.
    struct Case {
        const char* text;
        bool enabled;
        bool readable;
    };
    // Hidden must be a boolean, so `forse` makes the whole entry unreadable instead of counting as
    // either value. A file with groups but no `[Desktop Entry]` is unreadable as well.
    const std::vector<Case> cases = {
        {"[Desktop Entry]\nType=Application\nExec=norvik\n", true, true},
        {"[Desktop Entry]\nType=Application\nExec=norvik\nHidden=true\n", false, true},
        {"[Desktop Entry]\nType=Application\nExec=norvik\nX-GNOME-Autostart-enabled=false\n", false, true},
        {"[Desktop Entry]\nHidden=forse\n", false, false},
        {"not an entry at all", false, false},
        {"[Other]\nExec=norvik\n", false, false},
    };
    for (const auto& c : cases) {
        write_file(own, c.text);
        EXPECT_EQ(autostart_enabled(&handle), c.enabled) << c.text;
        EXPECT_EQ(platform::read_start_entry(handle.entry).has_value(), c.readable) << c.text;
    }
}

// The folder cannot take the entry (read-only for a user; here a file stands
// where the folder should be, which refuses root too).
void block_autostart_folder(const fs::path& own) {
    // This also drops an entry that was already in the folder. A test that wants to write entries
    // again has to remove the file put in the folder's place first.
    fs::remove_all(own.parent_path());
    write_file(own.parent_path(), "not a folder");
}

TEST_F(XdgAutostart, UnwritableFolderRefusesAndLeavesEverythingAsItWas) {
    block_autostart_folder(own);
    auto on = set_autostart_entry(&handle, true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().kind, AutostartError::Kind::system_refused);
    EXPECT_TRUE(on.error().text().starts_with("Il sistema non mi lascia cambiare l'avvio automatico: ")) << on.error().text();
    // Just the form of the system's error is checked, not its number, which depends on which call
    // meets the obstacle first.
    EXPECT_NE(on.error().text().find("(os error "), std::string::npos) << on.error().text();
    EXPECT_EQ(read_file(own.parent_path()), "not a folder");
}

TEST_F(XdgAutostart, RepairPutsBackAWantedEntryAndRecordsTheUsersOwnChange) {
    // The steps below share one store and one folder, each starting from what the previous one
    // left, so their order cannot be changed freely.
    SettingsStore store(config_file, start);
    // Not wanted, not present: nothing happens.
    repair_autostart(&handle, store);
    EXPECT_FALSE(fs::exists(own));

    // Wanted but gone: written again; the settings stay.
    store.update("x", [](Config& c) { c.system.autostart_wanted = true; });
    repair_autostart(&handle, store);
    EXPECT_TRUE(autostart_enabled(&handle));
    EXPECT_TRUE(store.current().system.autostart_wanted);

    // The user switched it off in the session's own settings: recorded.
    write_file(own, "[Desktop Entry]\nType=Application\nExec=norvik\nX-GNOME-Autostart-enabled=false\n");
    // The wish is still true here while the entry exists and says off. An entry that can be read
    // wins over the recorded wish; otherwise each start would undo what the user chose in the
    // session's settings.
    repair_autostart(&handle, store);
    EXPECT_FALSE(store.current().system.autostart_wanted);
    // The file is checked besides the store: a correction held only in memory would be lost at the
    // next start, and the entry would be judged against the old wish again.
    EXPECT_FALSE(on_disk().system.autostart_wanted);
    EXPECT_TRUE(fs::exists(own)) << "the user's entry stays";

    // A machine-wide entry only, while wanted: our own entry is written too.
    fs::remove(own);
    write_file(machine, "[Desktop Entry]\nType=Application\nExec=/usr/bin/norvik\n");
    store.update("x", [](Config& c) { c.system.autostart_wanted = true; });
    repair_autostart(&handle, store);
    // The machine-wide entry alone would already start the program, so this shows that the repair
    // looks for our own file and not merely at whether autostart is on.
    EXPECT_TRUE(fs::exists(own));

    // An unreadable entry changes neither the entry nor the settings.
    write_file(own, "garbage");
    // The wish is still true from the step before. Treating garbage as missing would overwrite the
    // file, and treating it as switched off would clear the wish; the two comparisons below catch
    // one each.
    const std::string before = read_file(config_file);
    repair_autostart(&handle, store);
    EXPECT_EQ(read_file(own), "garbage");
    EXPECT_EQ(read_file(config_file), before);
}

TEST_F(XdgAutostart, SwitchRecordsTheChoiceAndRestoresItOnARefusal) {
    SettingsStore store(config_file, start);
    Runtime runtime;
    auto run = [&](bool enabled) {
        // Waiting on the future keeps the coroutine within this call, so the handle and the store
        // it refers to outlive it.
        return asio::co_spawn(runtime.executor(), set_autostart(runtime, &handle, store, enabled), asio::use_future).get();
    };
    auto on = run(true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ(*on, (AutostartStatus{true, true, std::nullopt}));
    // Using the switch also counts as having answered the proposal, so the user is not asked later
    // about something already decided.
    EXPECT_TRUE(on_disk().system.autostart_proposed);
    EXPECT_TRUE(on_disk().system.autostart_wanted);

    // A folder the program cannot write: refused, and the choice goes back.
    ASSERT_TRUE(set_autostart_entry(&handle, false));
    // Entry and wish are both brought back to off, so the refused attempt has an earlier state to
    // return to. Had the wish stayed true, a missing restore would go unnoticed.
    store.update("x", [](Config& c) { c.system.autostart_wanted = false; });
    block_autostart_folder(own);
    const std::string before_refusal = read_file(config_file);
    auto refused = run(true);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Il sistema non mi lascia"), std::string::npos) << refused.error();
    // The whole text is compared, so the restore must put back the complete record and not just
    // the wish.
    EXPECT_EQ(read_file(config_file), before_refusal);
    EXPECT_FALSE(store.current().system.autostart_wanted);
    // Clears the obstacle so that the next refusal can come only from the blocked path.
    fs::remove(own.parent_path());

    // Blocked from here: the reason, and the settings as they were.
    AutostartHandle blocked = *build_autostart_handle("/tmp/x/norvik", false, false);
    const std::string before = read_file(config_file);
    // `run` is tied to the fixture's handle, so the blocked one needs a call of its own.
    auto from_tmp = asio::co_spawn(runtime.executor(), set_autostart(runtime, &blocked, store, true), asio::use_future).get();
    ASSERT_FALSE(from_tmp);
    EXPECT_NE(from_tmp.error().find("cartella temporanea"), std::string::npos) << from_tmp.error();
    EXPECT_EQ(read_file(config_file), before);
    runtime.shutdown();
}

TEST_F(XdgAutostart, ProposalConditions) {
    // The defaults with no entry present are the one combination here in which the question is
    // due. The checks after it take away one condition at a time.
    Config c = start;
    EXPECT_TRUE(should_propose_autostart(&handle, c));
    EXPECT_FALSE(should_propose_autostart(nullptr, c));
    c.system.autostart_proposed = true;
    EXPECT_FALSE(should_propose_autostart(&handle, c));
    // The flag is reset so that the entry alone accounts for the next refusal.
    c.system.autostart_proposed = false;
    ASSERT_TRUE(set_autostart_entry(&handle, true));
    EXPECT_FALSE(should_propose_autostart(&handle, c)) << "already starting";
    AutostartHandle blocked = *build_autostart_handle("/tmp/x/norvik", false, false);
    EXPECT_FALSE(should_propose_autostart(&blocked, start));
}

TEST_F(XdgAutostart, ProposalAfterATidyUp) {
    SettingsStore store(config_file, start);
    Runtime runtime;
    std::vector<std::string> said;
    std::optional<AskQuestion> asked;
    // The outer value says that asking worked, the empty optional inside that nothing was chosen.
    AskAnswer reply = std::optional<std::string>{};
    SettingsNeighbours n;
    // `reply` is captured by reference, so assigning to it before a call to `propose` decides what
    // the user answers in that round.
    n.ask_question = [&](AskQuestion q) -> asio::awaitable<AskAnswer> {
        asked = std::move(q);
        co_return reply;
    };
    // Notices and spoken lines go into the same list, and errors get a prefix, so a test can check
    // both what was said and that nothing else was.
    n.pet_notify = [&](const std::string& t, PetMood, std::optional<std::uint32_t>) { said.push_back(t); };
    n.pet_say = n.pet_notify;
    n.pet_error = [&](const std::string& t) { said.push_back("error: " + t); };
    const auto propose = [&] {
        asio::co_spawn(runtime.executor(), propose_autostart(runtime, &handle, store, n, std::chrono::milliseconds(0)),
                       asio::use_future)
            .get();
    };
    // No answer in time: nothing saved, nothing said.
    const std::string before = read_file(config_file);
    propose();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, "Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in Impostazioni, "
                           "Sistema.");
    ASSERT_EQ(asked->actions.size(), 2u);
    EXPECT_EQ(asked->actions[0].id, "yes");
    EXPECT_EQ(asked->actions[0].label, "Sì");
    EXPECT_EQ(asked->actions[1].label, "No, grazie");
    // Without an answer the proposal is not marked as made, so it can be put again another time.
    EXPECT_EQ(read_file(config_file), before);
    EXPECT_TRUE(said.empty());

    // "No, grazie": recorded, quiet, no entry.
    reply = std::optional<std::string>{"no"};
    propose();
    EXPECT_TRUE(store.current().system.autostart_proposed);
    EXPECT_FALSE(store.current().system.autostart_wanted);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(said.empty());

    // "Sì": recorded, switched on, confirmed.
    reply = std::optional<std::string>{"yes"};
    // The flag was already recorded by the "no" above, and the question is asked all the same.
    // propose_autostart does not check that flag itself: a caller has to ask
    // should_propose_autostart first.
    propose();
    EXPECT_TRUE(store.current().system.autostart_wanted);
    EXPECT_TRUE(autostart_enabled(&handle));
    EXPECT_EQ(said, std::vector<std::string>{"D'accordo: mi sveglio con il computer."});

    // "Sì" where the entry cannot be written: the wish goes back to false.
    ASSERT_TRUE(set_autostart_entry(&handle, false));
    block_autostart_folder(own);
    // The confirmation of the previous round is dropped so that the size check below counts this
    // round alone. `reply` is still "yes".
    said.clear();
    propose();
    EXPECT_FALSE(store.current().system.autostart_wanted);
    // The wish is taken back but the proposal stays recorded: the user did answer, and a failed
    // write is no reason to ask again.
    EXPECT_TRUE(store.current().system.autostart_proposed);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("error: Il sistema non mi lascia cambiare l'avvio automatico: ")) << said[0];
    runtime.shutdown();
}

// The command line the Desktop Entry rules read back from the entry: the key
// file's own escapes undone, then the quoting, then `%%`.
std::vector<std::string> exec_arguments(const fs::path& file) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    // On failure the list is empty, which cannot equal the one-element list the test expects, so
    // an unreadable entry shows up as a mismatch.
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    // g_key_file_get_string undoes the key file's escapes, turning `\\` into `\`;
    // g_key_file_get_value would return them raw and the quoting would then be read wrongly. For
    // the folder `\$x %%` the file holds six backslashes, this step leaves three, and the parsing
    // below one.
    std::unique_ptr<char, decltype(&g_free)> exec(g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr),
                                                  g_free);
    int argc = 0;
    char** argv = nullptr;
    // GLib's parser follows shell quoting but expands nothing, so `$HOME` and the backticks come
    // back as plain text.
    if (!exec || !g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) return {};
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // One `%` of the pair is erased and the search goes on behind the one that stays, so it
        // cannot be paired again: `%%%%` becomes `%%`, not `%`.
        for (auto at = a.find("%%"); at != std::string::npos; at = a.find("%%", at + 1)) a.erase(at, 1);
        out.push_back(std::move(a));
    }
    g_strfreev(argv);
    return out;
}

// A program whose path needs every kind of quoting: the entry passes the
// validator and reads back as that path; the session's launcher (GLib's)
// runs it with that path. GLib refuses to load an entry whose program path
// holds `%` (it looks for the file before undoing `%%`), so those are
// checked by the rules alone.
TEST_F(XdgAutostart, EveryQuotedPathReadsBackAndRuns) {
    const std::vector<std::string> folders = {"My Apps", "100%", "%f %u", "a\"b", "$HOME", "`id`", "a\\b", "it's",
                                              "a;b#c=d", "Programmi è", "\\$x %%", "'\"$`\\%", " lead", "trail "};
    const fs::path marker = home / "ran";
    test::ScopedEnv marker_env{"NORVIK_TEST_MARKER", marker.string()};
    for (const auto& folder : folders) {
        const fs::path program = home / "apps" / folder / "norvik";
        // The script writes its own `$0`, the path it was started by, into the marker file. That
        // proves which path the launcher really ran, not just that something ran.
        write_file(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$NORVIK_TEST_MARKER\"\n");
        fs::permissions(program, fs::perms::owner_all);
        // The handle is filled in by hand with no reason set, because build_autostart_handle would
        // judge the program's place as well, and a path below /tmp, for one, is blocked.
        AutostartHandle h{{"Norvik", program, {}}, std::nullopt};
        ASSERT_TRUE(set_autostart_entry(&h, true)) << folder;
        EXPECT_TRUE(validates(own)) << folder;
        // Exactly one argument is expected: a space that escaped the quoting would split the path
        // into several.
        EXPECT_EQ(exec_arguments(own), std::vector<std::string>{program.string()}) << read_file(own);
        if (folder.find('%') != std::string::npos) continue;
        // The marker of the previous folder has to go, or the wait below would end at once on the
        // old text.
        fs::remove(marker);
        GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(own.c_str());
        ASSERT_NE(app, nullptr) << folder << "\n" << read_file(own);
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error);
        EXPECT_TRUE(launched) << folder << ": " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(app);
        // The launch returns without waiting for the script. The shell creates the marker when it
        // opens the redirection and fills it afterwards, so the file must be non-empty too before
        // it is compared.
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(marker) && !read_file(marker).empty(); },
                                     std::chrono::seconds(30)))
            << folder << "\n" << read_file(own);
        EXPECT_EQ(read_file(marker), program.string()) << read_file(own);
    }
    // Uninstalled: the entry is passed over.
    fs::remove(home / "apps" / folders.back() / "norvik");
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    ASSERT_TRUE(g_key_file_load_from_file(keys.get(), own.c_str(), G_KEY_FILE_NONE, nullptr));
    std::unique_ptr<char, decltype(&g_free)> try_exec(
        g_key_file_get_string(keys.get(), "Desktop Entry", "TryExec", nullptr), g_free);
    ASSERT_TRUE(try_exec);
    // The check stops at the key: the entry goes on naming the removed program, and a session that
    // follows TryExec skips an entry whose program is not there.
    EXPECT_EQ(std::string(try_exec.get()), (home / "apps" / folders.back() / "norvik").string());
}

TEST_F(XdgAutostart, TheRepairAndTheSwitchLogTheirLines) {
    SettingsStore store(config_file, start);
    Runtime runtime;
    test::LogCapture log({"norvik_lib::commands", "norvik_lib::autostart"});
    store.update("x", [](Config& c) { c.system.autostart_wanted = true; });
    repair_autostart(&handle, store);
    EXPECT_TRUE(log.contains("[info][norvik_lib::commands] avvio con il sistema rimesso: la voce mancava "
                             "(aggiornamento manuale)"))
        << log.text();

    // Unlike in the switch test above, the handle is a parameter here, because the same call has
    // to be tried with a blocked handle and with none.
    auto run = [&](const AutostartHandle* h, bool enabled) {
        return asio::co_spawn(runtime.executor(), set_autostart(runtime, h, store, enabled), asio::use_future).get();
    };
    ASSERT_TRUE(run(&handle, false));
    EXPECT_TRUE(log.contains("[info][norvik_lib::commands] avvio con il sistema: spento")) << log.text();
    ASSERT_TRUE(run(&handle, true));
    EXPECT_TRUE(log.contains("[info][norvik_lib::commands] avvio con il sistema: attivo")) << log.text();
    AutostartHandle blocked = *build_autostart_handle("/tmp/x/norvik", false, false);
    ASSERT_FALSE(run(&blocked, true));
    EXPECT_TRUE(log.contains("[error][norvik_lib::commands] avvio con il sistema: Da qui non posso partire da sola con "
                             "il computer: "))
        << log.text();
    // A blocked program wanted at start: never an entry, a warning instead.
    fs::remove(own);
    // The entry was removed just before and the wish is set, the very state in which the repair
    // wrote an entry at the top of this test. The blocked handle is the one difference.
    store.update("x", [](Config& c) { c.system.autostart_wanted = true; });
    repair_autostart(&blocked, store);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(log.contains("[warning][norvik_lib::commands] avvio con il sistema non rimesso: Da qui non posso "))
        << log.text();
    // An entry that is not one: the reading's warning, and false.
    write_file(own, "garbage");
    // The answer false is the same as for an entry that is switched off, so the warning is the
    // only sign that the file could not be read.
    EXPECT_FALSE(autostart_enabled(&handle));
    EXPECT_TRUE(log.contains("[warning][norvik_lib::autostart] avvio con il sistema: lettura non riuscita: " +
                             own.string() + ": "))
        << log.text();
    // No handle: the portable text, and config.json untouched.
    const std::string before = read_file(config_file);
    auto portable = run(nullptr, true);
    ASSERT_FALSE(portable);
    EXPECT_EQ(portable.error(), "L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su questo "
                                "computer.");
    EXPECT_EQ(read_file(config_file), before);
    runtime.shutdown();
}

// A read-only autostart folder, as a user meets it (root writes anyway, so
// this runs only without root): both directions are refused and the entry
// in place stays as it was.
TEST_F(XdgAutostart, ReadOnlyFolderRefusesBothWaysAndKeepsTheEntry) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // With a machine-wide entry present, switching off has to write a mask instead of deleting a
    // file, which puts an entry in the folder for the refused attempts to leave alone.
    write_file(machine, "[Desktop Entry]\nType=Application\nExec=/usr/bin/norvik\n");
    ASSERT_TRUE(set_autostart_entry(&handle, false));  // our mask
    const std::string mask = read_file(own);
    ::chmod(own.parent_path().c_str(), 0555);
    // Both results are collected first and the permissions restored before the first ASSERT. A
    // failing ASSERT leaves the test at once, and the folder would stay read-only while the
    // temporary directory is cleaned up.
    auto on = set_autostart_entry(&handle, true);
    auto off = set_autostart_entry(&handle, false);
    ::chmod(own.parent_path().c_str(), 0755);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().text().rfind("Il sistema non mi lascia cambiare l'avvio automatico: ", 0), 0u) << on.error().text();
    EXPECT_NE(on.error().text().find("(os error 13)"), std::string::npos) << on.error().text();
    // Switching off is refused even though the mask already does its job: it is not passed over as
    // already done.
    ASSERT_FALSE(off);
    EXPECT_EQ(read_file(own), mask);
    EXPECT_FALSE(autostart_enabled(&handle));
}

}  // namespace
}  // namespace norvik
