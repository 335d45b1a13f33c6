// Destination templates, the main folder and the destination of a batch.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/language.h"
#include "languages.h"
#include "organizer/batch.h"
#include "organizer/destinations/destination.h"
#include "organizer/destinations/main_folder.h"
#include "organizer/destinations/templates.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;
using K = TemplateError::Kind;

using test::Languages;

// A valid template comes back split in two: the kind of root and the folder names below it. The
// cases show what is cleaned away on the way and what is accepted although it looks forbidden.
TEST(CheckDestinationTemplate, RootsAndSegments) {
    struct Case {
        std::string text;
        TemplateRootKind root;
        std::vector<std::string> segments;
    };
    // Outer blanks, blanks around a folder name, empty parts and "." are dropped, and both slashes
    // separate. For a network path the server and the share stay as the first two segments.
    // "CON{anno}" and "{cartella}:x" pass because their final name is known only once the
    // placeholders are filled in. COM10 is not a reserved device name; COM1 is.
    const Case cases[] = {
        {"  Lavoro/{anno}  ", TemplateRootKind::Relative, {"Lavoro", "{anno}"}},
        {"c:/Docs", TemplateRootKind::Drive, {"Docs"}},
        {"\\\\nas\\docs\\Lavoro", TemplateRootKind::Unc, {"nas", "docs", "Lavoro"}},
        {"/media/anna/USB/Archivio", TemplateRootKind::Rooted, {"media", "anna", "USB", "Archivio"}},
        {"a//b", TemplateRootKind::Relative, {"a", "b"}},
        {"a/./b", TemplateRootKind::Relative, {"a", "b"}},
        {"a\\ b /c", TemplateRootKind::Relative, {"a", "b", "c"}},
        {"CON{anno}", TemplateRootKind::Relative, {"CON{anno}"}},
        {"{cartella}:x", TemplateRootKind::Relative, {"{cartella}:x"}},
        {"COM10/Console", TemplateRootKind::Relative, {"COM10", "Console"}},
        {"1:2", TemplateRootKind::Relative, {"1:2"}},
    };
    for (const auto& c : cases) {
        const auto t = check_destination_template(c.text);
        // This entry of the table is expected to fail, so its root and segments are not compared.
        // It shows the contrast with "{cartella}:x": without a placeholder the colon is refused at
        // once.
        if (c.text == "1:2") {
            // ":" is a forbidden character in a plain folder name.
            ASSERT_FALSE(t);
            EXPECT_EQ(t.error().kind, K::BadFolderName);
            continue;
        }
        ASSERT_TRUE(t) << c.text << ": " << t.error().message();
        EXPECT_EQ(t->root.kind, c.root) << c.text;
        EXPECT_EQ(std::vector<std::string>(t->segments.begin(), t->segments.end()), c.segments) << c.text;
    }
    // The letter was typed in lower case and is stored as a capital; it is held in the root and is
    // not one of the segments.
    EXPECT_EQ(check_destination_template("c:/Docs")->root.drive, 'C');
}

// The text of an error is the piece to show to the user, and it stays empty for the kinds whose
// message needs no name.
TEST(CheckDestinationTemplate, FailuresWithWhatTheyName) {
    struct Case {
        std::string text;
        K kind;
        std::string named;
    };
    // The name is 8 + 40 + 2 = 50 characters long, and its forbidden "?" lies behind the first 40.
    // The whole name is therefore checked, while the error carries only 40 characters of it.
    const std::string fifty = "cartella" + std::string(40, 'x') + "?z";
    // A root with no folder below it counts as empty, also for a share such as \\nas\docs, while
    // \\nas lacks even the share. Placeholders must match exactly, so a capital or inner blanks
    // make them unknown. For a stray "}" only the brace is named, for an open one the text from
    // the brace on. Reserved device names are refused in any letter case, with an extension, with
    // a blank before the dot, and with a superscript digit (C2 B9).
    const Case cases[] = {
        {"   ", K::Empty, ""},
        {"C:", K::Empty, ""},
        {"C:\\", K::Empty, ""},
        {"/", K::Empty, ""},
        {"\\\\nas\\docs", K::Empty, ""},
        {"\\\\nas", K::NoSuchDrive, "\\\\nas"},
        {"\\\\", K::NoSuchDrive, "\\\\"},
        {"c:Docs", K::NoSuchPath, "c:"},
        {"a/../b", K::DotDot, ""},
        {"{Anno}", K::UnknownPlaceholder, "{Anno}"},
        {"{ anno }", K::UnknownPlaceholder, "{ anno }"},
        {"{}", K::UnknownPlaceholder, "{}"},
        {"x}", K::UnknownPlaceholder, "}"},
        {"{anno", K::UnknownPlaceholder, "{anno"},
        {"Con", K::BadFolderName, "Con"},
        {"con.txt", K::BadFolderName, "con.txt"},
        {"AUX .pdf", K::BadFolderName, "AUX .pdf"},
        {"COM1", K::BadFolderName, "COM1"},
        {"LPT\xC2\xB9", K::BadFolderName, "LPT\xC2\xB9"},
        {"a|b", K::BadFolderName, "a|b"},
        {fifty, K::BadFolderName, fifty.substr(0, 40)},
        {std::string(261, 'a'), K::TooLong, ""},
    };
    for (const auto& c : cases) {
        const auto t = check_destination_template(c.text);
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error().kind, c.kind) << c.text;
        EXPECT_EQ(t.error().text, c.named) << c.text;
    }
    // 260 characters are the longest accepted template; 261 fail in the table above.
    EXPECT_TRUE(check_destination_template(std::string(260, 'a')));
}

// The folder language is set to the other one each time, which shows that it has no influence on
// these messages.
TEST(TemplateError, MessagesInTheUiLanguage) {
    Languages l(Language::en, Language::it);
    EXPECT_EQ(check_destination_template("c:Docs").error().message(),
              "Paths starting with c: don't exist on this computer.");
    EXPECT_EQ(check_destination_template("\\\\nas").error().message(), "Drive \\\\nas isn't on this PC.");
    EXPECT_EQ(check_destination_template("a/../b").error().message(), "The path can't contain \"..\".");
    Languages i(Language::it, Language::en);
    EXPECT_EQ(check_destination_template("{Anno}").error().message(),
              "Segnaposto sconosciuto: {Anno}. Valgono {cartella}, {anno}, {mese}, {categoria}.");
}

// The text between placeholders is copied unchanged, slashes included, so "{year}/{month}" gives
// two folder levels and "{anno}{mese}" runs together as 202403.
TEST(ExpandPlaceholders, BothLanguagesVerbatim) {
    Languages l(Language::it, Language::en);
    const PlaceholderValues v{"Bollette", "2024", "03", Category::fatture};
    // Italian and English placeholder names work side by side whatever the languages in force.
    // Only the value of the category is translated, here to "Invoices" because the folder language
    // is English.
    const std::pair<std::string, std::string> cases[] = {
        {"{anno}{mese}", "202403"},  {"{anno}-{mese}", "2024-03"}, {"{year}/{month}", "2024/03"},
        {"{categoria}", "Invoices"}, {"{category} {folder}", "Invoices Bollette"}, {"x{cartella}y", "xBollettey"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(expand_placeholders(in, &v).value(), out) << in;
    // Without values a known placeholder becomes empty text and is not an error.
    EXPECT_EQ(expand_placeholders("{anno}", nullptr).value(), "");
}

// A root alone is not enough: "D:\" names no folder and is invalid as a template, so the answer is
// no, just as for a relative path, one with ".." or an empty text.
TEST(IsAbsoluteTemplate, OnlyValidTemplatesWithARoot) {
    for (const char* t : {"D:\\x", "\\x", "\\\\nas\\docs\\x", "/home/x"}) EXPECT_TRUE(is_absolute_template(t)) << t;
    for (const char* t : {"Documenti\\x", "D:\\", "a/../b", ""}) EXPECT_FALSE(is_absolute_template(t)) << t;
}

// ---- main folder ----

RunPlaces places(std::optional<fs::path> portable, std::optional<fs::path> desktop,
                 std::optional<fs::path> demo = std::nullopt) {
    // "PC\anna" stands for the identity of the computer running the tests; cases that pass the
    // same text as host mean "set on this computer". The desktop is handed over as a function,
    // which holds its own copy because the parameter is gone after the return.
    return RunPlaces{std::move(portable), "PC\\anna", std::move(demo), [desktop] { return desktop; }};
}

// The host is the computer on which the stored folder was chosen. Left out, it means that no
// computer was recorded.
Config with_root(std::optional<fs::path> root, std::optional<std::string> host = std::nullopt) {
    Config c;
    c.organizer.destination_root = std::move(root);
    c.organizer.host_paths_machine = std::move(host);
    return c;
}

// Outside a portable run the stored folder is taken only if it is an absolute path of this system;
// otherwise the desktop steps in.
TEST(ResolveMainFolder, InstalledRun) {
    Languages l(Language::it, Language::it);
    const fs::path desk = "/home/anna/Scrivania";
    EXPECT_EQ(resolve_main_folder(with_root(std::nullopt), places(std::nullopt, desk))->path, desk);
    // With neither a stored folder nor a desktop there is nowhere to put files, and the result is
    // an error instead of a guessed place.
    EXPECT_FALSE(resolve_main_folder(with_root(std::nullopt), places(std::nullopt, std::nullopt)));
    // An empty stored folder is no folder.
    EXPECT_EQ(resolve_main_folder(with_root(fs::path()), places(std::nullopt, desk))->path, desk);
    // The recorded computer differs from this one, yet there is no warning: the host matters only
    // when the program runs from a portable folder.
    const auto abs = resolve_main_folder(with_root("/srv/archivio", "ALTRO\\pc"), places(std::nullopt, desk));
    EXPECT_EQ(abs->path, "/srv/archivio");
    EXPECT_FALSE(abs->warning);
    // A folder that is no path of this system would follow wherever the program runs.
    for (const char* root : {"Archivio", "\\\\nas\\docs", "D:\\Archivio"}) {
        const auto got = resolve_main_folder(with_root(root), places(std::nullopt, desk));
        ASSERT_TRUE(got) << root;
        EXPECT_EQ(got->path, desk);
        EXPECT_EQ(got->warning, std::string("Su questo computer non esistono percorsi come ") + root +
                                    ". Per ora i file vanno in /home/anna/Scrivania.");
    }
    // The unusable folder would normally give way to the desktop; as that is missing too, the call
    // fails and does not return a warning.
    EXPECT_FALSE(resolve_main_folder(with_root("Archivio"), places(std::nullopt, std::nullopt)));
}

// On a stick the same configuration travels between computers. Relative folders are taken from the
// program's folder, and absolute ones hold only on the computer that recorded them.
TEST(ResolveMainFolder, PortableRun) {
    const fs::path app = "/media/anna/USB/App";
    {
        Languages l(Language::en, Language::en);
        const auto got = resolve_main_folder(with_root(std::nullopt), places(app, std::nullopt));
        EXPECT_EQ(got->path, app / "Organized");
        EXPECT_FALSE(got->warning);
        // No host was recorded for this absolute path, and that is treated like another computer:
        // default folder plus warning.
        const auto other = resolve_main_folder(with_root("/srv/archivio"), places(app, std::nullopt));
        EXPECT_EQ(other->path, app / "Organized");
        EXPECT_EQ(other->warning,
                  "The main folder was set on another computer. For now the files go to /media/anna/USB/App/Organized.");
    }
    // Only the folder language changed from the block above, and with it the default folder's
    // name: "Organized" becomes "Riordinati".
    Languages l(Language::en, Language::it);
    EXPECT_EQ(resolve_main_folder(with_root(std::nullopt), places(app, std::nullopt))->path, app / "Riordinati");
    // The host is a different computer, but a relative folder moves along with the stick, so it is
    // used without a warning.
    const auto relative = resolve_main_folder(with_root("Archivio/2024", "ALTRO"), places(app, std::nullopt));
    EXPECT_EQ(relative->path, app / "Archivio/2024");
    EXPECT_FALSE(relative->warning);
    // Written on Windows, the same folder: a backslash separates folders there
    // and cannot be part of a folder name on the stick.
    for (const char* stored : {"Archivio\\2024", "Archivio\\.\\2024\\", ".\\Archivio//2024"}) {
        const auto windows = resolve_main_folder(with_root(stored), places(app, std::nullopt));
        EXPECT_EQ(windows->path, app / "Archivio" / "2024") << stored;
        EXPECT_FALSE(windows->warning);
    }
    // The recorded identity equals the one given by places, so the absolute path is taken as it
    // is.
    const auto here = resolve_main_folder(with_root("/srv/archivio", "PC\\anna"), places(app, std::nullopt));
    EXPECT_EQ(here->path, "/srv/archivio");
    // The identity must match exactly, letter case included.
    EXPECT_TRUE(resolve_main_folder(with_root("/srv/archivio", "pc\\anna"), places(app, std::nullopt))->warning);
    Languages i(Language::it, Language::it);
    // The identity matches, so the reason is not another computer: a drive letter is no path on
    // this system. The warning therefore differs from the one for a foreign computer.
    const auto foreign = resolve_main_folder(with_root("D:\\Archivio", "PC\\anna"), places(app, std::nullopt));
    EXPECT_EQ(foreign->path, app / "Riordinati");
    EXPECT_EQ(foreign->warning, "Su questo computer non esistono percorsi come D:\\Archivio. Per ora i file vanno in "
                                "/media/anna/USB/App/Riordinati.");
}

// A relative stored folder is set aside without a warning and the files go below the demo folder.
// An absolute one is still used, even with a portable folder given and no host recorded.
TEST(ResolveMainFolder, DemoRun) {
    const fs::path demo = "/home/anna/.local/share/norvik-demo";
    EXPECT_EQ(resolve_main_folder(with_root("Archivio"), places(std::nullopt, std::nullopt, demo))->path,
              demo / "Riordinati");
    EXPECT_EQ(resolve_main_folder(with_root("/srv/x"), places("/media/u/App", std::nullopt, demo))->path, "/srv/x");
    EXPECT_FALSE(resolve_main_folder(with_root("Archivio"), places(std::nullopt, std::nullopt, demo))->warning);
}

// ---- destination ----

class Destination : public ::testing::Test {
protected:
    // The expected folder names and warnings below are spelled in Italian, so both languages are
    // fixed before each test of this fixture.
    Destination() {
        set_ui_language(Language::it);
        set_folder_language(Language::it);
    }
    // Builds a configuration from the few values a test cares about and resolves it once. An empty
    // template means that the category has no entry at all, which differs from an entry made of
    // blanks.
    std::expected<ResolvedDestination, std::string> resolve(const std::string& tmpl, Category cat,
                                                           const std::string& folder,
                                                           std::optional<std::string> ref = std::nullopt,
                                                           std::optional<fs::path> portable = std::nullopt,
                                                           std::optional<std::string> host = std::nullopt) {
        Config c;
        c.organizer.destination_root = main_;
        // A portable case drops the stored main folder, so the destination has to come from the
        // portable folder and not from main_.
        if (portable) c.organizer.destination_root.reset();
        c.organizer.host_paths_machine = host;
        if (!tmpl.empty()) c.organizer.destinations[cat] = tmpl;
        // A new registry for each call keeps what one probe found out about a root from affecting
        // the next case.
        ProbeSession probes(std::make_shared<PathProbes>());
        return resolve_destination(c, places(portable, main_), cat, folder, ref, today_, probes);
    }
    norvik::test::TempDir dir_;
    // Must stay below dir_, because members are initialised in the order of their declaration and
    // this one uses it. The folder is not created by the tests: resolving a destination works out
    // a path and doesn't need it to exist.
    fs::path main_ = dir_.path() / "Scrivania";
    // A fixed day makes the fallback for unusable reference dates predictable: year 2025, month
    // 11.
    std::chrono::year_month_day today_{std::chrono::year{2025}, std::chrono::month{11}, std::chrono::day{4}};
};

TEST_F(Destination, DefaultAndRelativeTemplates) {
    EXPECT_EQ(resolve("", Category::lavoro, "Verbali")->dir, main_ / "Verbali");
    // A template of blanks counts as no template: the batch's own folder name goes below the main
    // folder, and no warning about an empty template is expected.
    EXPECT_EQ(resolve("   ", Category::lavoro, "Verbali")->dir, main_ / "Verbali");
    EXPECT_EQ(resolve("Fatture/{anno}/{mese}", Category::fatture, "x", "2024-03-07")->dir, main_ / "Fatture/2024/03");
    // Wrong order of the parts, a day that doesn't exist and a year too far back: each makes the
    // reference date unusable, and today's 2025-11 takes its place.
    for (const char* ref : {"07/03/2024", "2024-02-30", "1850-01-01"}) {
        EXPECT_EQ(resolve("F/{anno}-{mese}", Category::fatture, "x", ref)->dir, main_ / "F/2025-11") << ref;
    }
    EXPECT_EQ(resolve("{cartella}", Category::altro, "a:b")->dir, main_ / "a b");
    // Dots and slashes leave no usable name, so "Documento" is used. A folder name from outside
    // cannot climb out of the main folder this way.
    EXPECT_EQ(resolve("{cartella}", Category::altro, "../..")->dir, main_ / "Documento");
    EXPECT_EQ(resolve("CON{anno}", Category::altro, "x", "2024-01-01")->dir, main_ / "CON2024");
    // The value is filled in first, giving "a/b:x" as one segment, and then cleaned as a whole.
    // The slash becomes a blank and does not open another folder level.
    EXPECT_EQ(resolve("{cartella}:x", Category::altro, "a/b")->dir, main_ / "a b x");
    const fs::path app = dir_.path() / "App";
    // A relative template hangs directly on the program's folder. The "Riordinati" folder comes in
    // only where no usable template decides, as in the fallback of a later test.
    EXPECT_EQ(resolve("Fatture/{anno}/{mese}", Category::fatture, "x", "2024-03-07", app)->dir, app / "Fatture/2024/03");
}

// A template that cannot be used doesn't stop the batch: the files go where they would without
// one, and the warning names both the reason and that place.
TEST_F(Destination, ForeignAndMissingRootsFallBackWithAWarning) {
    const std::string fallback = (main_ / "Bollette").string();
    struct Case {
        std::string tmpl;
        std::string warning;
    };
    // The first two are forms of path that this system doesn't have. The next three have a valid
    // form but their root doesn't answer, and the warning names the root that was probed: the
    // mount point below /media or /mnt, but only the first folder for /Volumes. The last one
    // already fails the template check.
    const Case cases[] = {
        {"D:\\Archivio\\{categoria}", "Su questo computer non esistono percorsi che cominciano con D:."},
        {"\\\\nas\\docs\\Lavoro", "Su questo computer non esistono percorsi che cominciano con \\\\nas\\docs."},
        {"/media/nessuno/CHIAVETTA/Archivio", "L'unità /media/nessuno/CHIAVETTA non c'è su questo PC."},
        {"/mnt/assente/docs", "L'unità /mnt/assente non c'è su questo PC."},
        {"/Volumes/USB/Archivio", "L'unità /Volumes non c'è su questo PC."},
        {"a/../b", "Il percorso non può contenere \"..\"."},
    };
    for (const auto& c : cases) {
        // A capture made anew for each case, so a line logged for an earlier template cannot
        // satisfy the check.
        norvik::test::LogCapture log({"norvik_lib::commands"});
        const auto got = resolve(c.tmpl, Category::fatture, "Bollette");
        ASSERT_TRUE(got) << c.tmpl;
        EXPECT_EQ(got->dir, main_ / "Bollette") << c.tmpl;
        EXPECT_EQ(got->warning, c.warning + " Per ora i file vanno in " + fallback + ".") << c.tmpl;
        // The log has the category, the template as it was written and the reason, but not the
        // sentence about the fallback folder.
        EXPECT_TRUE(log.contains("destinazione di Fatture (" + c.tmpl + "): " + c.warning)) << log.text();
    }
}

TEST_F(Destination, RootedTemplateOnThisComputer) {
    // The first folder of an existing rooted path answers the probe.
    const fs::path target = dir_.path() / "Archivio";
    // "Archivio" itself is not created, so this passes only because the root is what gets probed,
    // not the full destination.
    const auto got = resolve(target.string() + "/{anno}", Category::lavoro, "x", "2023-05-01");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dir, target / "2023");
    EXPECT_FALSE(got->warning);
    // A portable configuration's absolute path belongs to the computer it names.
    const fs::path app = dir_.path() / "App";
    // No host is passed, so the path counts as set elsewhere although it would work here. The
    // fallback is the default folder of the portable run plus the batch's folder name.
    const auto other = resolve(target.string(), Category::lavoro, "x", std::nullopt, app);
    EXPECT_EQ(other->dir, app / "Riordinati" / "x");
    EXPECT_EQ(other->warning, "Questa destinazione è stata impostata su un altro computer. Per ora i file vanno in " +
                                  (app / "Riordinati" / "x").string() + ".");
    // The same call with the matching identity takes the path, and the batch's folder name "x" is
    // not added to it.
    EXPECT_EQ(resolve(target.string(), Category::lavoro, "x", std::nullopt, app, "PC\\anna")->dir, target);
}

TEST_F(Destination, MainFolderWarningGivesWayToAValidTemplate) {
    Config c;
    // In an installed run a relative main folder is unusable, so the desktop, here main_, replaces
    // it and a warning arises.
    c.organizer.destination_root = "relativa";
    ProbeSession probes(std::make_shared<PathProbes>());
    const auto plain = resolve_destination(c, places(std::nullopt, main_), Category::lavoro, "x", {}, today_, probes);
    EXPECT_TRUE(plain->warning);
    c.organizer.destinations[Category::lavoro] = "Lavoro";
    // The template is still placed below the replacement folder, but the warning is dropped once
    // the category has a valid destination of its own.
    const auto templ = resolve_destination(c, places(std::nullopt, main_), Category::lavoro, "x", {}, today_, probes);
    EXPECT_EQ(templ->dir, main_ / "Lavoro");
    EXPECT_FALSE(templ->warning);
    // The template "Lavoro" is still set, but being relative it needs a main folder. With neither
    // a usable one nor a desktop the whole call fails.
    EXPECT_EQ(resolve_destination(c, places(std::nullopt, std::nullopt), Category::lavoro, "x", {}, today_, probes).error(),
              "Desktop non trovato: imposta una cartella di destinazione.");
}

TEST(BatchReferenceDate, FirstValidDateOfAClassifiedItem) {
    // An item other than ok gets an analysis only when a date is passed. That allows a duplicate
    // which carries a valid date and must be passed over all the same.
    auto item = [](ItemStatus status, std::optional<std::string> date) {
        BatchItem i;
        i.status = status;
        if (status == ItemStatus::ok || date) {
            classify::Analysis a;
            a.data_documento = std::move(date);
            i.analysis = a;
        }
        return i;
    };
    // The duplicate comes first and its date is valid, yet the later item with status ok supplies
    // the result.
    EXPECT_EQ(batch_reference_date({item(ItemStatus::duplicate, "2023-01-05"), item(ItemStatus::ok, "2024-06-01")}),
              "2024-06-01");
    // The first three are skipped in turn: a year too far back, no date, and a day that doesn't
    // exist. The search goes on to the fourth and does not stop at the first item.
    EXPECT_EQ(batch_reference_date({item(ItemStatus::ok, "1850-01-01"), item(ItemStatus::ok, std::nullopt),
                                    item(ItemStatus::ok, "2024-02-30"), item(ItemStatus::ok, "2022-12-31")}),
              "2022-12-31");
    EXPECT_EQ(batch_reference_date({}), std::nullopt);
}

TEST(TemplateProbeRoot, MountPointsThenTheFirstFolder) {
    // Removable media are mounted below a user and a label, so /media needs three parts and
    // /run/media four; /mnt needs two. If the path is too short for that, as with /media/anna,
    // just the first folder is probed.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"media", "anna", "USB", "x"}, "/media/anna/USB"}, {{"run", "media", "anna", "USB"}, "/run/media/anna/USB"},
        {{"mnt", "nas", "docs"}, "/mnt/nas"},               {{"srv", "archivio"}, "/srv"},
        {{"media", "anna"}, "/media"},                       {{"mnt"}, "/mnt"},
    };
    for (const auto& [segments, root] : cases) EXPECT_EQ(template_probe_root(segments), root);
}

TEST(TemplateProbeRoot, AMountDeeperThanTheNamedRootIsTheOneProbed) {
    // A share mounted at /srv/nas hangs: probing /srv would answer at once and
    // the copy would hang later, so the mount holding the path is probed.
    struct Case {
        std::vector<std::string> segments;
        std::optional<fs::path> mount;
        fs::path root;
    };
    // The mount replaces the named root only if it lies deeper and the path runs through it. For
    // /srv/nas/docs the mount /srv/nas wins over /srv, while "/" is shallower and changes nothing.
    // For /srv/x the mount /srv/nas is not on the way, so /srv remains.
    const Case cases[] = {
        {{"srv", "nas", "docs"}, fs::path("/srv/nas"), "/srv/nas"},
        {{"srv", "nas"}, fs::path("/srv/nas"), "/srv/nas"},
        {{"srv", "nas", "docs"}, fs::path("/"), "/srv"},
        {{"srv", "nas", "docs"}, std::nullopt, "/srv"},
        {{"home", "ada", "x"}, fs::path("/home"), "/home"},
        // A stick not plugged in: its mount is gone, the named place is probed.
        {{"media", "anna", "USB", "x"}, fs::path("/"), "/media/anna/USB"},
        {{"media", "anna", "USB", "x"}, fs::path("/media/anna/USB"), "/media/anna/USB"},
        {{"mnt", "nas", "a", "b"}, fs::path("/mnt/nas/a"), "/mnt/nas/a"},
        // A mount that does not hold the path is not taken.
        {{"srv", "x"}, fs::path("/srv/nas"), "/srv"},
    };
    for (const auto& c : cases) EXPECT_EQ(template_probe_root(c.segments, c.mount), c.root) << c.root;
}

// ---- probes ----

TEST(ProbeSession, AnswersAndGivesUpOnASilentRoot) {
    // The registry is what sessions share, and it knows which roots have a check running. A
    // session adds its own time limit and remembers the roots it has given up on.
    auto registry = std::make_shared<PathProbes>();
    ProbeSession session(registry, std::chrono::milliseconds(300));
    EXPECT_TRUE(session.probe_path_alive("/tmp", "/tmp", is_existing_folder));
    EXPECT_FALSE(session.probe_path_alive("/non/esiste", "/non", is_existing_folder));

    // A mount that hangs: the check never returns while the test holds it.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> calls{0};
    };
    // Shared ownership, because the stuck check runs on in its thread after the probe has given up
    // and must still find the mutex and the flag.
    auto gate = std::make_shared<Gate>();
    // Counts the call before it blocks, so the number of checks really started can be read while
    // the first one still hangs.
    const PathCheck hang = [gate](const fs::path&) {
        ++gate->calls;
        std::unique_lock lock(gate->m);
        // The condition is tested again after each wake-up, so a spurious one doesn't let the
        // check end early.
        gate->cv.wait(lock, [&] { return gate->open; });
        return true;
    };
    norvik::test::LogCapture log({"norvik_lib::commands"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.probe_path_alive("/mnt/nas/a.pdf", "/mnt/nas", hang));
    // The limit of the session is 300 ms. The bound is far wider so that a busy machine doesn't
    // fail the test, yet a probe that waited for the check itself would still be caught.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(log.contains("/mnt/nas/a.pdf non risponde: lo considero assente"));
    // The rest of the batch counts it absent without another thread.
    EXPECT_FALSE(session.probe_path_alive("/mnt/nas/b.pdf", "/mnt/nas", hang));
    // Another batch does not start a second check while the first hangs.
    ProbeSession next(registry, std::chrono::milliseconds(300));
    // The new session hasn't given up on this root yet, but it finds the first check still running
    // in the shared registry. It waits out its own 300 ms and then answers absent.
    EXPECT_FALSE(next.probe_path_alive("/mnt/nas/c.pdf", "/mnt/nas", hang));
    // Three probes and one call: the second was answered from the session's memory, the third from
    // the check already running.
    EXPECT_EQ(gate->calls.load(), 1);
    {
        // Setting the flag under the mutex keeps the change from falling between the waiting
        // thread's test of the flag and its going to sleep, where the notification would be
        // missed.
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    // Once the hung check ends, a new batch may ask again.
    EXPECT_TRUE(norvik::test::wait_until(
        [&] {
            // Each attempt needs a new session, as one that has given up on a root keeps calling
            // it absent. The gate stays open now, so a check that starts returns at once.
            ProbeSession later(registry, std::chrono::milliseconds(3000));
            return later.probe_path_alive("/mnt/nas/d.pdf", "/mnt/nas", hang);
        },
        std::chrono::seconds(20)));
}

TEST(ProbeSession, ASlowButHealthyRootIsSharedNotCountedAbsent) {
    // A preview page's destination and a new drop's copy check may ask about
    // the same drive at once: the later one waits for the first check to end
    // (within its own limit) instead of calling the drive absent.
    auto registry = std::make_shared<PathProbes>();
    std::atomic<int> running{0}, most{0};
    // The pause of 200 ms makes the three askers overlap, and the counter records how many checks
    // were inside at the same moment.
    const PathCheck slow = [&](const fs::path&) {
        const int now = ++running;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --running;
        return true;
    };
    std::atomic<int> present{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 3; ++i) {
        askers.emplace_back([&, i] {
            // Even one after the other, three checks take about 600 ms, far below the limit of 20
            // seconds. An asker that reports the drive absent has therefore not waited its turn.
            ProbeSession session(registry, std::chrono::seconds(20));
            if (session.probe_path_alive("/mnt/nas/" + std::to_string(i) + ".pdf", "/mnt/nas", slow)) ++present;
        });
    }
    // The check uses counters that live on this stack frame, so the threads have to end before the
    // values are read and the frame goes away.
    for (auto& t : askers) t.join();
    EXPECT_EQ(present.load(), 3);
    EXPECT_EQ(most.load(), 1) << "still one check of a root at a time";

    // probe_folder_alive checks that the folder is one.
    norvik::test::TempDir dir;
    norvik::test::write_file(dir.path() / "file.txt", "x");
    ProbeSession session(registry);
    EXPECT_TRUE(session.probe_folder_alive(dir.path()));
    // The path exists, so a mere test for existence would say yes; being a file, it must still be
    // refused as a destination folder.
    EXPECT_FALSE(session.probe_folder_alive(dir.path() / "file.txt"));
    EXPECT_FALSE(session.probe_folder_alive(dir.path() / "assente"));
}

}  // namespace
}  // namespace norvik::organizer
