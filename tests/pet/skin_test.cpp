// Reading a skin folder for the pet page and installing the shipped skin
// into the data folder, on fixture folders.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/language.h"
#include "pet/skin/first_drawing.h"
#include "pet/skin/page_answers.h"
#include "pet/skin/page_pace.h"
#include "pet/skin/skin_as_drawn.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_install.h"
#include "pet/skin/skin_notice.h"
#include "pet/skin/svg_cost.h"
#include "pet/skin_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

// The reason as logged, or "ok".
std::string reason(const fs::path& folder) {
    // Folds the two outcomes into one string so that tables can compare it directly. The Italian
    // half is taken because that is the one the log holds; the English half has its own test
    // beside this one.
    auto got = pet::read_skin_folder(folder);
    return got ? std::string("ok") : got.error().it;
}

// One rule, the page's too: 1 to 60 letters, digits, "_" or "-", then ".svg"
// in any case.
TEST(SkinFiles, NamesAreOnePlainComponentEndingInSvg) {
    // Sixty characters is the longest stem allowed, so sixty + ".svg" stands among the good names
    // and the same with one "b" in front, 61, among the bad ones. The pair pins the bound from
    // both sides.
    const std::string sixty(60, 'b');
    const std::vector<std::string> good{"a.svg", "A.SVG", "body-1_x.Svg", "Body.SVG", sixty + ".svg"};
    for (const auto& name : good) EXPECT_TRUE(pet::plain_svg_name(name)) << name;
    // Each of these breaks the rule in its own way: a path in either slash style, a drive prefix,
    // a wrong or doubled ending, an empty stem, a stem that is a dot, a space inside or after the
    // name, and a letter beyond ASCII, which here is two bytes of UTF-8.
    const std::vector<std::string> bad{"sub/a.svg", "..\\a.svg", "C:a.svg",  "a.png",   ".svg.png",
                                       "",          ".",          "..",       "/a.svg",  "a\\b.svg",
                                       "..svg",     ".svg",       "a b.svg",  "caff\xC3\xA8.svg", "a.svg ",
                                       "b" + sixty + ".svg"};
    for (const auto& name : bad) EXPECT_FALSE(pet::plain_svg_name(name)) << name;
}

// Faults of the manifest come first in the table, then faults of the drawing it lists. One fault
// is enough to fail the whole folder: read_skin_folder gives back a reason and no partial skin.
TEST(SkinFiles, EachFaultFailsTheFolderWithItsReason) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        // A prefix of the Italian reason. "manifest non valido: " stops where the JSON library's
        // own words begin, and the other entries are given in full.
        std::string reason;
    };
    nlohmann::json sixty_five = nlohmann::json::array();
    // Captured by reference in the "65 files" case below, which is why it is built outside the
    // table and has to outlive it.
    for (int i = 0; i < 65; ++i) sixty_five.push_back("f" + std::to_string(i) + ".svg");
    const std::vector<Case> cases = {
        {"no manifest", [](const fs::path& f) { fs::create_directories(f); }, "manifest: No such file or directory"},
        {"bad json", [](const fs::path& f) { write_file(f / "manifest.json", "{"); }, "manifest non valido: "},
        {"no files", [](const fs::path& f) { make_skin(f, {{"version", 1}}); }, "manifest senza \"files\""},
        {"files not an array", [](const fs::path& f) { make_skin(f, {{"files", "a.svg"}}); }, "manifest senza \"files\""},
        {"65 files", [&](const fs::path& f) { make_skin(f, manifest_with(sixty_five)); }, "troppi file nel manifest (65)"},
        {"folder part", [](const fs::path& f) { make_skin(f, manifest_with({"sub/a.svg"})); },
         "nome di file non valido: \"sub/a.svg\""},
        {"drive", [](const fs::path& f) { make_skin(f, manifest_with({"C:a.svg"})); }, "nome di file non valido: \"C:a.svg\""},
        {"png", [](const fs::path& f) { make_skin(f, manifest_with({"a.png"})); }, "nome di file non valido: \"a.png\""},
        {"number", [](const fs::path& f) { make_skin(f, manifest_with({7})); }, "nome di file non valido: 7"},
        {"missing file", [](const fs::path& f) { make_skin(f, manifest_with({"a.svg"}), false); },
         "a.svg: No such file or directory"},
        {"folder in its place",
         [](const fs::path& f) {
             // Nothing is written at "a.svg", so that the next step can put a folder under that
             // name. A path that exists but is no regular file gets the same reason as one that is
             // too large.
             make_skin(f, manifest_with({"a.svg"}), false);
             fs::create_directories(f / "a.svg");
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"link to a good file",
         [&](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             // The target is a good drawing that lies outside the skin's folder. Following the
             // link would make the skin pass, so the refusal shows that a link is not followed
             // even to sound content.
             write_file(dir / "elsewhere.svg", kSvg);
             fs::create_symlink(dir / "elsewhere.svg", f / "a.svg");
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"fifo",
         [](const fs::path& f) {
             // The FIFO takes the place of the drawing left out here. No process writes to it, so
             // this case comes to an end only if the reader does not wait for one.
             make_skin(f, manifest_with({"a.svg"}), false);
             ::mkfifo((f / "a.svg").c_str(), 0600);
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"one byte too many",
         [](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             // 512 KB is 524,288 bytes; this is one more. The file of exactly 524,288 bytes is
             // accepted in LimitsAreInclusiveAndNamesKeepTheirSpelling, so the two tests together
             // fix the bound.
             write_file(f / "a.svg", std::string(524'289, ' '));
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"not utf-8",
         [](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             // The byte 0xFF cannot occur anywhere in UTF-8, so this text fails whatever surrounds
             // it.
             write_file(f / "a.svg", "<svg>\xff</svg>");
         },
         "a.svg: il testo non è UTF-8 valido"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = dir / ("case" + std::to_string(n++));
        // The folder does not exist until the case makes it, either by itself or through the
        // fixture's helpers.
        c.make(folder);
        const std::string got = reason(folder);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
    }
}

// Checks the last accepted value of two limits, 64 files and 512 KB, and that a name reaches the
// reply as the manifest spells it.
TEST(SkinFiles, LimitsAreInclusiveAndNamesKeepTheirSpelling) {
    TempDir dir;
    nlohmann::json sixty_four = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) sixty_four.push_back("f" + std::to_string(i) + ".svg");
    sixty_four.push_back("f0.svg");  // listed twice: once in the reply
    // The list now has 65 entries for 64 files, and the repeat is what tips it over. Duplicates
    // are not folded before the count.
    make_skin(dir / "many", manifest_with(sixty_four));
    // 64 distinct names plus a repeat is 65 entries: the limit counts entries.
    EXPECT_EQ(reason(dir / "many"), "troppi file nel manifest (65)");
    // Dropping the repeat leaves 64 entries, and the same folder, written again with the shorter
    // manifest, is accepted.
    sixty_four.erase(sixty_four.size() - 1);
    make_skin(dir / "many", manifest_with(sixty_four));
    EXPECT_EQ(reason(dir / "many"), "ok");

    make_skin(dir / "big", manifest_with({"A.SVG"}), false);
    // Exactly 512 KB, the largest file taken.
    write_file(dir / "big" / "A.SVG", std::string(524'288, ' '));
    const auto big = pet::read_skin_folder(dir / "big");
    ASSERT_TRUE(big);
    // The upper-case name must come back as it was: the reply uses it as a key, and on a file
    // system that minds case "a.svg" would be another file.
    EXPECT_EQ(pet::to_json(*big)["files"].begin().key(), "A.SVG");
}

// Goes through the three outcomes of read_skin_files in turn: the first folder is bad and the
// second good, the first is good, and both are bad. The state on disk is carried from one step to
// the next, so their order matters.
TEST(SkinFiles, TheInstalledSkinFirstThenTheShippedOneElseTheCostumeText) {
    TempDir dir;
    const fs::path installed = dir / "data" / "skin", shipped = dir / "res" / "skin";
    // The keys are written out of order, at the top and inside "a", so that the sorted text
    // compared further down cannot come out right by chance.
    make_skin(shipped, {{"version", 2}, {"files", {"b.svg"}}, {"z", 1}, {"a", {{"y", 1}, {"x", 2}}}});
    // The installed folder exists but is empty. That is enough to have it passed over, with a
    // reason about its manifest.
    fs::create_directories(installed);
    // The order is the order of preference: the first folder that reads without a fault is used
    // and those before it are reported.
    const std::vector<fs::path> both{installed, shipped};
    {
        // The capture lives in its own block, so that the later check for no "skin in" line starts
        // from an empty log and does not find the lines of this first reading.
        LogCapture log({"norvik_lib::commands"});
        const auto got = pet::read_skin_files(both);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->files.contains("b.svg"));
        // Objects come out sorted by name.
        EXPECT_EQ(pet::to_json(*got)["manifest"].dump(), R"({"a":{"x":2,"y":1},"files":["b.svg"],"version":2,"z":1})");
        EXPECT_TRUE(log.contains("skin in " + installed.string() + ": manifest:"));
        EXPECT_TRUE(log.contains("skin caricata da " + shipped.string()));
        // The program tells the user why their skin was passed over.
        ASSERT_EQ(got->passed_over.size(), 1u);
        // The entry keeps the folder beside the reason, because the user's notice has to name
        // both.
        EXPECT_EQ(got->passed_over[0].folder, installed);
        EXPECT_TRUE(got->passed_over[0].reason.it.starts_with("manifest: ")) << got->passed_over[0].reason.it;
        // The list of folders passed over is for the program itself and must stay out of the JSON
        // form of the reply.
        EXPECT_FALSE(pet::to_json(*got).contains("passed_over"));
    }
    // With a good manifest and drawing in place the installed skin wins, although the shipped one
    // is still sound. It lists a.svg and the shipped one b.svg, which tells the two apart.
    make_skin(installed, manifest_with({"a.svg"}));
    {
        LogCapture log({"norvik_lib::commands"});
        const auto got = pet::read_skin_files(both);
        EXPECT_TRUE(got->files.contains("a.svg"));
        EXPECT_TRUE(got->passed_over.empty());
        // A line with "skin in" is logged for a folder that was passed over, so its absence shows
        // that no folder was.
        EXPECT_FALSE(log.contains("skin in"));
    }
    // Removing the manifests is enough to make both folders unreadable; the drawings may stay.
    fs::remove(installed / "manifest.json");
    fs::remove(shipped / "manifest.json");
    const auto none = pet::read_skin_files(both);
    ASSERT_FALSE(none);
    // When no folder is left the error is a sentence for the user, chosen for the current
    // language, and not the reasons of the single folders.
    EXPECT_EQ(none.error(), pick("Non trovo il mio costume: reinstalla Norvik.", "I can't find my costume: reinstall Norvik."));
}

// Reads the lengths of animations in milliseconds out of a manifest the user may have edited, so
// entries that do not fit are dropped one by one and the rest is kept.
TEST(SkinFiles, OneShotLengthsFromTheAnimations) {
    const auto table = pet::one_shot_lengths(nlohmann::json::parse(R"({"animations": {
        "happy": {"duration": 1234.5}, "wave": {"duration": 800}, "sit": {"duration": 0},
        "sleep": {"duration": 60001}, "talk": {"duration": 60000}, "play_bow": {"duration": "9"}, "dig": 3}})"));
    // 1234.5 comes out as 1235, a whole number, and 60000 is the longest length taken. Left out
    // are 0, 60001, a duration given as text and an entry that is a bare number. "wave" is absent
    // too, although its 800 is within the range, so being in range is not enough to enter the
    // table.
    EXPECT_EQ(table, (std::map<pet::PetAnim, std::uint64_t>{{pet::PetAnim::happy, 1235}, {pet::PetAnim::talk, 60000}}));
    // A manifest without "animations", or with an array in its place, gives an empty table and not
    // an error, so a skin that has no animations still loads.
    EXPECT_TRUE(pet::one_shot_lengths(nlohmann::json::parse(R"({"files": []})")).empty());
    EXPECT_TRUE(pet::one_shot_lengths(nlohmann::json::parse(R"({"animations": []})")).empty());
}

// One long story on the same two folders: first install, same version, new version, forced
// replacement, and a failed install. Each step starts from what the one before left on disk, so a
// step cannot be moved or dropped alone.
TEST(SkinInstall, CopiesWhenTheVersionDiffersAndKeepsTheOldCopyAside) {
    TempDir dir;
    const fs::path shipped = dir / "res" / "skin", installed = dir / "data" / "skin";
    make_skin(shipped, {{"version", 2}, {"files", {"a.svg"}}});
    // This file is not in the manifest but is copied all the same, while the subfolder made next
    // is not. Installing takes the plain files at the top of the shipped folder, whatever the
    // manifest lists.
    write_file(shipped / "notes.txt", "x");
    fs::create_directories(shipped / "sub");
    pet::install_skin(shipped, installed);
    EXPECT_TRUE(fs::exists(installed / "a.svg"));
    EXPECT_TRUE(fs::exists(installed / "notes.txt"));
    EXPECT_FALSE(fs::exists(installed / "sub"));
    // The version is compared as JSON, so the number 2 and the text "2" are different values.
    EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json(2));

    // Same version: the user's edit stays.
    write_file(installed / "a.svg", "<svg>modificata</svg>");
    // Versions are equal, so nothing is copied. Without this rule each start of the program would
    // wipe out the user's changes.
    pet::install_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), "<svg>modificata</svg>");

    // A new version: installed again, the old copy kept aside by its version.
    make_skin(shipped, {{"version", "3"}, {"files", {"a.svg"}}});
    pet::install_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), kSvg);
    // The set-aside folder is named after the version that was replaced, 2, and not after the new
    // one. The edited drawing is found in it, so the whole old skin was moved or copied there
    // before the new one took its place.
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-2" / "a.svg"), "<svg>modificata</svg>");

    // A skin that never drew is replaced whatever its version: the edit of
    // the current version is set aside as well.
    write_file(installed / "a.svg", "<svg>mai disegnata</svg>");
    // Both folders hold version "3" here, and install_skin would do nothing. This call skips that
    // comparison and returns where the old copy went, which the caller needs for the notice. The
    // text version gives skin.bak-3, with no quotes in the name.
    EXPECT_EQ(pet::replace_with_shipped_skin(shipped, installed), dir / "data" / "skin.bak-3");
    EXPECT_EQ(read_file(installed / "a.svg"), kSvg);
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-3" / "a.svg"), "<svg>mai disegnata</svg>");

    // A missing shipped manifest is logged and changes nothing.
    fs::remove(shipped / "manifest.json");
    // The capture starts after the good installs, so whatever it holds comes from the failing
    // calls below.
    LogCapture log({"norvik_lib"});
    pet::install_skin(shipped, installed);
    EXPECT_TRUE(log.contains("installazione skin"));
    // No value means that nothing was set aside. The next two checks confirm it on disk:
    // skin.bak-3 keeps its earlier content and the installed skin is still version "3".
    EXPECT_EQ(pet::replace_with_shipped_skin(shipped, installed), std::nullopt);
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-3" / "a.svg"), "<svg>mai disegnata</svg>");
    EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json("3"));
}

// Whatever the installed manifest holds, the shipped skin is installed and
// the old copy set aside under a name the file system takes.
TEST(SkinInstall, AnyInstalledManifestGivesWayToTheShippedSkin) {
    // 60,000 arrays one inside another. Code that walks or prints such a value by calling itself
    // could run out of stack, which ends the program rather than raising an error that can be
    // caught.
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    // Left without its closing bracket, which the table adds. Written as JSON the value is 601
    // characters of digits and commas plus the brackets, far too long for a folder's name.
    std::string many_numbers = "[1";
    for (int i = 0; i < 300; ++i) many_numbers += ",7";
    struct Case {
        const char* what;
        std::string manifest;
        std::string aside;  // the set-aside name, or its first 56 bytes when it ends in a digest
    };
    // A version of up to 64 characters is kept whole in the name. A longer one is cut to 47
    // characters, then "-" and a tail that depends on the whole value. Punctuation is dropped:
    // [1,7,7,...] becomes "1" and 46 times "7", which is 47 characters. A manifest nested too deep
    // to be read gives no version, and the name is skin.bak-vecchia.
    const std::vector<Case> cases = {
        {"version nested 60000 levels", R"({"version":)" + deep + "}", "skin.bak-vecchia"},
        {"files nested 60000 levels", R"({"version":1,"files":)" + deep + "}", "skin.bak-vecchia"},
        {"300-character version", R"({"version":")" + std::string(300, 'v') + "\"}",
         "skin.bak-" + std::string(47, 'v') + "-"},
        {"300 numbers", R"({"version":)" + many_numbers + "]}", "skin.bak-1" + std::string(46, '7') + "-"},
        {"64 characters", R"({"version":")" + std::string(64, 'x') + "\"}", "skin.bak-" + std::string(64, 'x')},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, since the check further down counts what lies beside "skin" and
        // a leftover would spoil the count.
        TempDir dir;
        const fs::path shipped = dir / "res" / "skin", installed = dir / "data" / "skin";
        make_skin(shipped, {{"version", 2}, {"files", {"a.svg"}}});
        fs::create_directories(installed);
        // The manifest is written as raw text and not through make_skin, because building the
        // deepest ones as JSON values first would put the test itself at the risk it checks for.
        write_file(installed / "manifest.json", c.manifest);
        write_file(installed / "a.svg", "<svg>vecchia</svg>");
        LogCapture log({"norvik_lib"});
        // Two starts of the program. The first replaces the old skin; the second finds version 2
        // on both sides and must leave everything alone, or a second set-aside folder would turn
        // up below.
        for (int start = 0; start < 2; ++start) pet::install_skin(shipped, installed);
        EXPECT_FALSE(log.contains("installazione skin")) << c.what;
        EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json(2)) << c.what;
        EXPECT_EQ(read_file(installed / "a.svg"), kSvg) << c.what;
        std::vector<std::string> aside;
        for (const auto& e : fs::directory_iterator(dir / "data")) {
            // Everything in the data folder other than the skin itself is taken to be a set-aside
            // copy, so stray files left by a half-finished install would be counted as well.
            if (e.path().filename() != "skin") aside.push_back(e.path().filename().string());
        }
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_TRUE(aside[0].starts_with(c.aside)) << c.what << ": " << aside[0];
        // "skin.bak-" is 9 bytes and the version part at most 64, so 73 in all. That is well under
        // the 255 bytes common file systems allow for one name.
        EXPECT_LE(aside[0].size(), 73u) << c.what;
        EXPECT_EQ(read_file(dir / "data" / aside[0] / "a.svg"), "<svg>vecchia</svg>") << c.what;
    }
    // Long versions that differ only after the kept prefix keep distinct names.
    const std::string long_version(300, 'v');
    EXPECT_NE(pet::set_aside_name(nlohmann::json(long_version + "1")),
              pet::set_aside_name(nlohmann::json(long_version + "2")));
}

// A manifest past what a skin may have is the user's all the same: it is
// refused when read, with the reason, and stays where it is; nothing of it
// is taken for an old copy to replace.
TEST(SkinInstall, AManifestPastItsBoundStaysAndIsRefused) {
    TempDir dir;
    const fs::path shipped = dir / "res" / "skin", installed = dir / "data" / "skin";
    make_skin(shipped, {{"version", 2}, {"files", {"a.svg"}}});
    // The filling alone is as long as the bound, so the manifest is over it by the rest of the
    // text. It is otherwise sound and has the shipped version, which leaves its size as the only
    // fault.
    const std::string padded = R"({"version":2,"files":["a.svg"],"pad":")" +
                               std::string(pet::kSkinManifestMaxBytes, 'x') + "\"}";
    fs::create_directories(installed);
    write_file(installed / "manifest.json", padded);
    write_file(installed / "a.svg", "<svg>mia</svg>");
    LogCapture log({"norvik_lib"});
    // install_skin cannot read the version here, yet it must not treat the skin as outdated.
    // Compare the manifest nested too deep, which is replaced: this one is within reason for a
    // user to have made, so it stays.
    pet::install_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), "<svg>mia</svg>");
    EXPECT_EQ(fs::file_size(installed / "manifest.json"), padded.size());
    // One entry in the data folder, the skin itself: no copy was set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1);
    EXPECT_TRUE(log.contains("supera 4096 KB"));
    const std::vector<fs::path> both{installed, shipped};
    // Reading then refuses the same folder and falls back to the shipped one. The user's files are
    // untouched, the pet is still dressed, and passed_over carries the reason for the notice.
    const auto got = pet::read_skin_files(both);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->folder, shipped);
    ASSERT_EQ(got->passed_over.size(), 1u);
    EXPECT_TRUE(got->passed_over[0].reason.it.starts_with("manifest: ")) << got->passed_over[0].reason.it;
}

// The reading side of the same deep nesting: here the text is refused by the limit of 128 levels,
// before anything else in the manifest is looked at, since a.svg does not even exist in this
// folder.
TEST(SkinFiles, AManifestNestedBeyondAnyRealOneIsRefused) {
    TempDir dir;
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    write_file(dir / "manifest.json", R"({"version":1,"files":["a.svg"],"x":)" + deep + "}");
    EXPECT_EQ(reason(dir.path()), "manifest non valido: JSON annidato oltre 128 livelli");
}

// The reason a skin of one drawing, "a.svg", is refused, or "ok".
std::string reason_for_drawing(const std::string& svg) {
    // The folder is removed when this returns. That is fine because the reason comes back as a
    // string of its own and holds nothing of the folder.
    TempDir dir;
    // The manifest lists a.svg but has no parts, so the bounds on a whole skin add nothing here
    // and what comes back is about the drawing alone.
    make_skin(dir.path(), manifest_with({"a.svg"}), false);
    write_file(dir / "a.svg", svg);
    return reason(dir.path());
}

// A drawing and the start of the reason a skin of it alone gets ("ok":
// none).
struct DrawingCase {
    const char* what;
    std::string svg;
    // Compared as a prefix, so a case may stop before the numbers. An "ok" is compared in the same
    // way, and no reason starts with those letters.
    std::string reason;
};

void expect_reasons(const std::vector<DrawingCase>& cases) {
    for (const auto& c : cases) {
        // The full reason is printed with a failure, since the compared part alone often would not
        // show which rule was met first.
        const std::string got = reason_for_drawing(c.svg);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
    }
}

// A drawing the page's engine would expand or paint for ever is refused
// before it leaves the folder; the limits leave room for far richer drawings
// than the shipped ones.
TEST(SkinFiles, ADrawingThatWouldHoldThePageIsRefused) {
    // Entities that grow tenfold at each step: b is 10 times "lol", c 100 and d 1000, so ten &d;
    // in the text make 10,000 copies, 30,000 characters out of a few hundred. The refusal comes
    // from the declaration, and nothing is expanded to find it out.
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
        R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)" +
        svg_with("<text>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</text>");
    const std::string blur = R"(<filter id="b" filterUnits="userSpaceOnUse"><feGaussianBlur stdDeviation="6"/></filter>)";
    // The reason is the first fault met in the drawing, so the blurred paths are refused at
    // <filter>, long before their number matters. The accepted case sits right on the limit: 1998
    // circles, one path and the root are 2000 elements. It also holds <!DOCTYPE in a comment and
    // <!ENTITY in a CDATA section, where they are plain text and declare nothing.
    const std::vector<DrawingCase> cases = {
        {"entities", laughs, "a.svg: DOCTYPE ed ENTITY non ammessi"},
        {"a bare document type", R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd">)" + svg_with(""),
         "a.svg: DOCTYPE ed ENTITY non ammessi"},
        {"blurred paths", svg_with(blur + repeated(R"x(<path d="M0 0h9v9" filter="url(#b)"/>)x", 1000)),
         "a.svg: <filter> non ammesso"},
        {"a style sheet blurring every path",
         svg_with(blur + "<style>path { filter: url(#b) }</style>" + repeated(R"(<path d="M0 0h9"/>)", 40)),
         "a.svg: <filter> non ammesso"},
        {"filter steps", svg_with(R"(<filter id="f">)" + repeated(R"(<feOffset dx="1"/>)", 33) + "</filter>"),
         "a.svg: <filter> non ammesso"},
        {"elements", svg_with(repeated("<circle r=\"1\"/>", 2000)), "a.svg: troppi elementi (2001"},
        {"a use of what holds a use",
         svg_with(R"(<g id="a"><circle r="1"/></g><g id="b"><use href="#a"/><use href="#a"/></g><use href="#b"/>)"),
         "a.svg: <use> non ammesso"},
        {"a use of itself", svg_with(R"(<g id="a"><use href="#a"/></g>)"), "a.svg: <use> non ammesso"},
        {"copies past the limit",
         svg_with(R"(<g id="g">)" + repeated("<circle r=\"1\"/>", 100) + "</g>" + repeated(R"(<use href="#g"/>)", 60)),
         "a.svg: <use> non ammesso"},
        {"within every limit",
         svg_with("<!-- <!DOCTYPE in a comment --><![CDATA[ <!ENTITY ]]>" + repeated("<circle r=\"1\"/>", 1998) +
                  R"(<path style="fill: red" d="M0 0h9"/>)"),
         "ok"},
    };
    expect_reasons(cases);
    EXPECT_EQ(cases.size(), 10u);
}

// A few filter steps whose parameters make each one cost minutes of
// painting: each passed the counts of elements and steps, and held the
// pet's page for good. Lengths count against the drawing's own side.
TEST(SkinFiles, AFilterWhoseParametersWouldHoldThePageIsRefused) {
    // Puts a filter in front of one path that uses it. The root's attributes can be replaced, so
    // that a case can choose its own view box.
    const auto filtered = [](const std::string& filter, const std::string& root = R"(viewBox="0 0 160 160")") {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + root + ">" + filter +
               R"x(<path d="M0 0h9v9" filter="url(#f)"/></svg>)x";
    };
    // No filter is measured: the element is refused by name, whatever its parameters. That is why
    // the soft shadows and the blur in a large view box, mild as they are, expect the same reason
    // as a deviation of 1e999. Cases that reach a filter by other ways get the reason of the way
    // they took: the style property, the <style> element or the attribute.
    const std::vector<DrawingCase> cases = {
        {"a large blur", filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="400"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a large blur one way", filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="2,1e3"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a blur past what a number holds",
         filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="1e999"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a small blur of a tiny view box",
         filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>)", R"(viewBox="0 0 4 4")"),
         "a.svg: <filter> non ammesso"},
        {"a blur in shares of the box",
         filtered(R"(<filter id="f" primitiveUnits="objectBoundingBox"><feGaussianBlur stdDeviation=".5"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a large shadow", filtered(R"(<filter id="f"><feDropShadow dx="2" stdDeviation="90"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"many octaves", filtered(R"(<filter id="f"><feTurbulence baseFrequency=".9" numOctaves="40"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a large kernel",
         filtered(R"(<filter id="f"><feConvolveMatrix order="99" kernelMatrix="1"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a long kernel", filtered(R"(<filter id="f"><feConvolveMatrix kernelMatrix=")" +
                                   repeated("1 ", 10) + R"("/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a large morphology", filtered(R"(<filter id="f"><feMorphology radius="5 300"/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a region of ten boxes", filtered(R"(<filter id="f" width="1000%" height="1000%"><feOffset/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a region far out", filtered(R"(<filter id="f" x="-40" y="-40"><feOffset/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a region in the drawing's units",
         filtered(R"(<filter id="f" filterUnits="userSpaceOnUse" height="50cm"><feOffset/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a fine filter resolution", filtered(R"(<filter id="f" filterRes="100000"><feOffset/></filter>)"),
         "a.svg: <filter> non ammesso"},
        {"a blur in a style", svg_with(R"x(<path d="M0 0h9" style="fill:red; filter: blur(400px)"/>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
        {"a shadow in a style sheet",
         svg_with(R"x(<style>path { filter: drop-shadow(red 2px 2px 2in) }</style><path d="M0 0h9"/>)x"),
         "a.svg: <style> non ammesso"},
        {"a blur in the filter attribute", svg_with(R"x(<path d="M0 0h9" filter="blur(1e3px)"/>)x"),
         "a.svg: attributo filter non ammesso su <path>"},
        {"soft shadows, glows and grain within every bound",
         filtered(R"(<filter id="f" filterUnits="userSpaceOnUse" x="-25%" y="-25%" width="150%" height="150%">)"
                  R"(<feGaussianBlur stdDeviation="16 4"/><feDropShadow dx="3" dy="3" stdDeviation="2"/>)"
                  R"(<feTurbulence baseFrequency=".8" numOctaves="4"/><feMorphology radius="16"/>)"
                  R"(<feConvolveMatrix order="3" kernelMatrix=")" + repeated("1 ", 9) + R"("/></filter>)"
                  R"(<filter id="g" filterUnits="userSpaceOnUse" x="-80" width="240" height="100%"/>)"
                  R"x(<style>path { filter: drop-shadow(2px 2px 4px #0008) blur(1px) }</style>)x"),
         "a.svg: <filter> non ammesso"},
        {"bounds follow a large view box",
         filtered(R"(<filter id="f" filterUnits="userSpaceOnUse"><feGaussianBlur stdDeviation="1000"/></filter>)",
                  R"(viewBox="0 0 16000 9000")"),
         "a.svg: <filter> non ammesso"},
    };
    expect_reasons(cases);
}

// The engine reads a drawing after its XML parser and CSS reader have
// decoded it, and draws it again whenever something in it moves: each of
// these passed an earlier check's bounds read on the raw text, or moved past
// them after the first drawing, and held the pet's page for good. None says
// only what a skin's drawing may.
TEST(SkinFiles, ADrawingIsReadAsTheEngineReadsIt) {
    // As in the test before, but with room for more content after the path, for cases where
    // something else in the drawing acts on the filtered shape.
    const auto filtered = [](const std::string& filter, const std::string& more = "") {
        return svg_with(R"(<filter id="f">)" + filter + R"x(</filter><path d="M0 0h9v9" filter="url(#f)"/>)x" + more);
    };
    const std::string turbulence = R"(<feTurbulence baseFrequency=".9" numOctaves="4"/>)";
    const std::string blur =
        R"(<filter id="b" filterUnits="userSpaceOnUse"><feGaussianBlur stdDeviation="2"/></filter>)";
    // Elements are judged in the order they come, and an element's name before its attributes:
    // <text style="text-shadow: ..."> is refused as <text>, and the long drawing with animation,
    // links and a style sheet at its first <animate>. Moving parts of a case around can therefore
    // change the reason it expects. Style properties are named after the CSS text has been taken
    // apart, so bl\75r or a comment inside blur() changes nothing: the property filter is enough.
    const std::vector<DrawingCase> cases = {
        // Values as the XML parser gives them.
        {"octaves by character references",
         filtered(R"(<feTurbulence numOctaves="&#57;&#57;&#57;"/>)"),
         "a.svg: <filter> non ammesso"},
        {"a deviation by a hex reference", filtered(R"(<feGaussianBlur stdDeviation="&#x34;00"/>)"),
         "a.svg: <filter> non ammesso"},
        {"an unknown reference", filtered(R"(<feTurbulence numOctaves="&nine;"/>)"),
         "a.svg: <filter> non ammesso"},
        {"a value given twice", filtered(R"(<feTurbulence numOctaves="1" numOctaves="99999"/>)"),
         "a.svg: <filter> non ammesso"},
        {"a value with more than numbers", filtered(R"(<feTurbulence numOctaves="2 x"/>)"),
         "a.svg: <filter> non ammesso"},
        {"a region in font units",
         svg_with(R"x(<filter id="f" width=".1em"><feOffset/></filter><path d="M0 0" filter="url(#f)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"an unreadable view box",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16000 16000 x"><path d="M0 0"/></svg>)",
         "a.svg: valore di viewBox non ammesso (0 0 16000 16000 x)"},
        // Filters that change after the first drawing.
        {"octaves set later", filtered(R"(<feTurbulence numOctaves="4"><set attributeName="numOctaves" to="99999")"
                                       R"( begin="3s"/></feTurbulence>)"),
         "a.svg: <filter> non ammesso"},
        {"a deviation animated",
         filtered(R"(<feGaussianBlur stdDeviation="2"><animate attributeName="stdDeviation" to="900" dur="9s"/>)"
                  "</feGaussianBlur>"),
         "a.svg: <filter> non ammesso"},
        {"a filter set on later",
         svg_with(blur + R"x(<path d="M0 0h9"><set attributeName="filter" to="url(#b)" begin="2s"/></path>)x"),
         "a.svg: <filter> non ammesso"},
        {"a colour animated under a filter",
         filtered(turbulence, R"(<animate attributeName="fill" values="red;blue" dur="1s" repeatCount="indefinite"/>)"),
         "a.svg: <filter> non ammesso"},
        {"a style animation under a filter",
         filtered(turbulence, R"(<style>path { animation: k 1s infinite } @keyframes k { to { opacity: .5 } }</style>)"),
         "a.svg: <filter> non ammesso"},
        {"a growing scale", svg_with(R"(<g><animateTransform attributeName="transform" type="scale" to="900"/></g>)"),
         "a.svg: <animateTransform> non ammesso"},
        // CSS as its reader takes it.
        {"a comment inside a blur", svg_with(R"x(<path d="M0 0h9" style="filter: blur(/**/400px)"/>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
        {"an escaped name", svg_with(R"x(<path d="M0 0h9" style="filter: bl\75r(400px)"/>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
        {"a radius by calc()", svg_with(R"x(<path d="M0 0h9" style="filter: blur(calc(400px))"/>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
        {"a radius by var()",
         svg_with(R"x(<style>path { --r: 400px; filter: blur(var(--r)) }</style><path d="M0 0h9"/>)x"),
         "a.svg: <style> non ammesso"},
        {"a radius in vmax", svg_with(R"x(<path d="M0 0h9" filter="blur(90vmax)"/>)x"),
         "a.svg: attributo filter non ammesso su <path>"},
        {"a radius in rem", svg_with(R"x(<path d="M0 0h9" filter="blur(30rem)"/>)x"),
         "a.svg: attributo filter non ammesso su <path>"},
        {"a radius in quarter millimetres", svg_with(R"x(<path d="M0 0h9" filter="blur(2000Q)"/>)x"),
         "a.svg: attributo filter non ammesso su <path>"},
        {"a colour function before a shadow's lengths",
         svg_with(R"x(<path d="M0 0h9" style="filter: drop-shadow(rgb(0, 0, 0) 0 0 400px)"/>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
        {"a text shadow", svg_with(R"x(<text style="text-shadow: 1px 1px 900px red">a</text>)x"),
         "a.svg: <text> non ammesso"},
        {"a sheet whose comment closes a tag",
         svg_with(R"x(<style><![CDATA[ /* </style> */ path { filter: blur(400px) } ]]></style><path d="M0 0"/>)x"),
         "a.svg: <style> non ammesso"},
        {"a sheet by character references",
         svg_with(R"x(<style>path { filter: blur(&#52;00px) }</style><path d="M0 0"/>)x"),
         "a.svg: <style> non ammesso"},
        {"an element inside a sheet", svg_with(R"x(<style>path { filter: bl<g/>ur(400px) }</style>)x"),
         "a.svg: <style> non ammesso"},
        // Pictures of other documents, which no check reads.
        {"an embedded drawing",
         svg_with(R"(<image href="data:image/svg+xml;utf8,&lt;svg xmlns='http://www.w3.org/2000/svg'/&gt;"/>)"),
         "a.svg: <image> non ammesso"},
        {"a filter's picture", filtered(R"(<feImage href="#p"/>)"), "a.svg: <filter> non ammesso"},
        {"a page inside", svg_with("<foreignObject><div/></foreignObject>"), "a.svg: <foreignObject> non ammesso"},
        {"a use of another document", svg_with(R"(<use href="data:image/svg+xml,x#a"/>)"),
         "a.svg: <use> non ammesso"},
        {"a mask made of another document",
         svg_with(R"x(<path d="M0 0h9" style="mask-image: url('data:image/svg+xml,x')"/>)x"),
         "a.svg: proprietà di stile non ammessa (mask-image)"},
        {"an escaped address", svg_with(R"x(<path d="M0 0h9" style="mask: \75 rl(data:x)"/>)x"),
         "a.svg: proprietà di stile non ammessa (mask)"},
        {"an image set", svg_with(R"x(<path d="M0 0h9" style="mask-image: image-set('data:x' 1x)"/>)x"),
         "a.svg: proprietà di stile non ammessa (mask-image)"},
        // Copies of filtered elements are filtered drawings too.
        {"a filtered group used over and over",
         svg_with(blur + R"x(<defs><g id="g" filter="url(#b)"><path d="M0 0h9"/></g></defs>)x" +
                  repeated(R"(<use href="#g"/>)", 40)),
         "a.svg: <filter> non ammesso"},
        {"a filtered mask on many shapes",
         svg_with(R"x(<mask id="m"><path d="M0 0h9" style="filter: blur(2px)"/></mask>)x" +
                  repeated(R"x(<path d="M0 0h9" mask="url(#m)"/>)x", 40)),
         "a.svg: <mask> non ammesso"},
        {"a filtered marker at every vertex",
         svg_with(R"x(<marker id="k"><path d="M0 0h1" filter="blur(1px)"/></marker><path marker-mid="url(#k)" d="M0 0)x" +
                  repeated(" L1 1", 40) + R"("/>)"),
         "a.svg: <marker> non ammesso"},
        {"a mask of what holds a use",
         svg_with(R"x(<g id="g"><path d="M0 0"/></g><mask id="m"><use href="#g"/></mask><path d="M0 0" mask="url(#m)"/>)x"),
         "a.svg: <mask> non ammesso"},
        {"a sheet masking every element", svg_with(R"(<mask id="m"/><style>* { mask: url(#m) }</style>)"),
         "a.svg: <mask> non ammesso"},
        {"every filtered element through a long filter",
         svg_with(R"(<filter id="f">)" + repeated(R"(<feOffset dx="1"/>)", 30) + "</filter>" +
                  repeated(R"x(<path d="M0 0h9" filter="url(#f)"/>)x", 3)),
         "a.svg: <filter> non ammesso"},
        // A filter's region in units that may be any size on the screen.
        {"a region in shares of its element",
         svg_with(R"x(<filter id="f"><feOffset/></filter><path d="M0 0h99999v99999" filter="url(#f)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"steps in shares of their element",
         svg_with(R"x(<filter id="f" filterUnits="userSpaceOnUse" primitiveUnits="objectBoundingBox">)x"
                  R"x(<feMorphology radius=".1"/></filter><path d="M0 0h99999v99999" filter="url(#f)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"a filtered shape scaled up",
         svg_with(blur + R"x(<g transform="rotate(9) scale(50)"><path d="M0 0h9" filter="url(#b)"/></g>)x"),
         "a.svg: <filter> non ammesso"},
        {"a filtered shape skewed", svg_with(blur + R"x(<path d="M0 0h9" transform="skewX(80)" filter="url(#b)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"a filtered shape under an unreadable transform",
         svg_with(blur + R"x(<g transform="scale(calc(50))"><path d="M0 0h9" filter="url(#b)"/></g>)x"),
         "a.svg: <filter> non ammesso"},
        {"a filtered shape in a drawing of its own",
         svg_with(blur + R"x(<svg viewBox="0 0 1 1"><path d="M0 0h1" filter="url(#b)"/></svg>)x"),
         "a.svg: <filter> non ammesso"},
        {"a copy of a filtered shape scaled up",
         svg_with(blur + R"x(<defs><path id="p" d="M0 0h9" filter="url(#b)"/></defs><use href="#p" transform="scale(9)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"a filtered drawing scaled by its style",
         svg_with(blur + R"x(<path d="M0 0h9" filter="url(#b)" style="transform: scale(50)"/>)x"),
         "a.svg: <filter> non ammesso"},
        {"a view box stretched one way",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1600 16" preserveAspectRatio="none">)" + blur +
             R"x(<path d="M0 0h9" filter="url(#b)"/></svg>)x",
         "a.svg: <filter> non ammesso"},
        // Animations, text, links, copies and style sheets are no part of a
        // skin's drawing either.
        {"a drawing readers once could write",
         svg_with(R"(<path d="M0 0h9" fill="red"><animate attributeName="fill" values="red;blue" dur="1s"/></path>)"
                  R"(<g><animateTransform attributeName="transform" type="rotate" to="30"/></g>)"
                  R"(<text>Tom &amp; Jerry &#169;</text><a href="https://example.org"><path d="M0 0"/></a>)"
                  R"x(<g id="g"><path d="M0 0" fill="url(#grad)"/></g><use xlink:href="#g" href="#g"/>)x"
                  R"(<linearGradient id="grad"/><style>/* soft */ .s { fill: url(#grad) }</style>)"),
         "a.svg: <animate> non ammesso"},
        {"shadows and blurs in every spelling within the old bounds",
         svg_with(R"x(<path d="M0 0h9" style="filter: drop-shadow(rgb(0 0 0 / 50%) 1px 2px 4px) Blur(2PX)"/>)x"
                  R"x(<g transform="translate(9 9) rotate(30) scale(.5) matrix(0 1 -1 0 4 4)">)x"
                  R"x(<path d="M0 0h9" style="text-shadow: 1px 1px 3mm #000, none"/></g>)x"),
         "a.svg: proprietà di stile non ammessa (filter)"},
    };
    // Each refused drawing is refused too as the closed eyes of the shipped
    // skin, which the page first draws at a blink, long after the start.
    TempDir skin;
    // A copy, because the loop below overwrites one of its drawings. The rest of the skin stays
    // good, so a refusal can only come from that drawing.
    fs::copy(fs::path(NORVIK_TEST_SOURCE_DIR) / "skin", skin.path(), fs::copy_options::recursive);
    for (const auto& c : cases) {
        const std::string got = reason_for_drawing(c.svg);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
        if (c.reason == "ok") continue;
        // Each case writes over the drawing of the case before, so one fault at a time is in the
        // folder.
        write_file(skin / "eyes_closed.svg", c.svg);
        // Swaps the file name at the start of the expected reason: "a.svg: <filter> non ammesso"
        // becomes "eyes_closed.svg: <filter> non ammesso". Each reason in this table starts with
        // "a.svg", and cutting by that length depends on it.
        const std::string blink = "eyes_closed.svg" + c.reason.substr(std::string_view("a.svg").size());
        // Reads the whole skin again. The drawings are checked when the folder is read and not
        // when they are first shown, so one that would appear much later is refused just as early.
        const std::string at_blink = reason(skin.path());
        EXPECT_EQ(at_blink.substr(0, blink.size()), blink) << c.what << ": " << at_blink;
    }
}

// Skins a check of one feature at a time accepted, each of which held the
// pet's page: for tens of seconds before its first frame, or on a whole core
// for as long as it was shown. A drawing says only what the list of a skin's
// elements, attributes and properties allows, in the drawing's own
// namespace.
TEST(SkinFiles, ADrawingSaysOnlyWhatASkinMay) {
    // Costly content shared by several cases: twenty large outlined circles. By themselves they
    // are allowed, so the reason expected in those cases comes from what is put around them.
    const std::string circles = repeated(R"(<circle cx="80" cy="80" r="50" stroke="red"/>)", 20);
    // Names are judged by namespace and values after decoding. <s:filter> bound to the SVG
    // namespace is told as <filter>, while <h:style> keeps its prefix because it belongs to XHTML.
    // &#117;rl( is read as url( and refused as a reference. For depth, 32 groups and the root make
    // 33 levels, one past the limit. A gradient may not sit on a group, which would hand it down
    // to its children.
    const std::vector<DrawingCase> cases = {
        {"a style sheet by an instruction",
         R"(<?xml version="1.0"?><?xml-stylesheet type="text/css" href="data:text/css,circle{filter:blur(40px)}"?>)" +
             svg_with(circles),
         "a.svg: istruzione di elaborazione non ammessa (<?xml-stylesheet)"},
        {"an instruction inside", svg_with("<?foo bar?>" + circles),
         "a.svg: istruzione di elaborazione non ammessa (<?foo)"},
        {"a marker handed down by a group",
         svg_with(R"(<marker id="m">)" + circles + R"x(</marker><g marker-mid="url(#m)"><path d="M0 0)x" +
                  repeated(" L1 1", 400) + R"("/></g>)"),
         "a.svg: <marker> non ammesso"},
        {"a pattern handed down by a group",
         svg_with(R"(<pattern id="p" width="9" height="9">)" + circles + R"x(</pattern><g fill="url(#p)">)x" +
                  repeated(R"(<rect width="9" height="9"/>)", 100) + "</g>"),
         "a.svg: <pattern> non ammesso"},
        {"a gradient handed down by a group",
         svg_with(R"x(<linearGradient id="l"/><g fill="url(#l)"><rect width="9" height="9"/></g>)x"),
         "a.svg: fill con url() su <g> non ammesso"},
        {"a gradient handed down by a group's style",
         svg_with(R"x(<linearGradient id="l"/><g style="stroke: url(#l)"><rect width="9" height="9"/></g>)x"),
         "a.svg: stroke con url() su <g> non ammesso"},
        {"dashes of a thousandth", svg_with(repeated(R"(<circle r="50" stroke="red" stroke-dasharray="0.001"/>)", 100)),
         "a.svg: tratteggio non ammesso (stroke-dasharray 0.001)"},
        {"dashes in a style", svg_with(R"(<path d="M0 0h9" style="stroke:red;stroke-dasharray:.001,.001"/>)"),
         "a.svg: tratteggio non ammesso"},
        {"twelve thousand glyphs", svg_with("<text>" + std::string(12'000, 'W') + "</text>"),
         "a.svg: <text> non ammesso"},
        {"an opacity animation over costly content",
         svg_with(R"(<g><animate attributeName="opacity" values="1;.5;1" dur="1s" repeatCount="indefinite"/>)" +
                  circles + "</g>"),
         "a.svg: <animate> non ammesso"},
        {"a paint from another document", svg_with(R"x(<path d="M0 0h9" fill="url(data:image/svg+xml,x)"/>)x"),
         "a.svg: riferimento non ammesso in fill"},
        {"a paint spelt by a reference", svg_with(R"x(<path d="M0 0h9" fill="&#117;rl(data:x#a)"/>)x"),
         "a.svg: riferimento non ammesso in fill"},
        {"a colour by an escape", svg_with(R"x(<path d="M0 0h9" style="fill: \72 ed"/>)x"),
         "a.svg: valore di fill non ammesso"},
        {"a colour holding a function", svg_with(R"x(<path d="M0 0h9" fill="rgb(calc(1), 0, 0)"/>)x"),
         "a.svg: valore di fill non ammesso"},
        {"a length by calc()", svg_with(R"x(<path d="M0 0h9" stroke-width="calc(9px)"/>)x"),
         "a.svg: valore di stroke-width non ammesso"},
        {"a path by a style", svg_with(R"x(<path style="d: path('M0 0h9')"/>)x"),
         "a.svg: proprietà di stile non ammessa (d)"},
        {"an attribute of no list", svg_with(R"x(<path d="M0 0h9" clip-path="url(#c)"/>)x"),
         "a.svg: attributo clip-path non ammesso su <path>"},
        {"a link to a shape", svg_with(R"(<path id="p" d="M0 0"/><rect xlink:href="#p" xmlns:xlink="http://www.w3.org/1999/xlink"/>)"),
         "a.svg: attributo href non ammesso su <rect>"},
        {"a gradient of another document",
         svg_with(R"(<linearGradient href="data:image/svg+xml,x#g"/>)"), "a.svg: valore di href non ammesso"},
        {"a prefix no one declared", svg_with(R"x(<path d="M0 0h9" p:filter="url(#f)"/>)x"),
         "a.svg: attributo p:filter non ammesso su <path>"},
        {"a filter under another prefix",
         svg_with(R"(<s:filter xmlns:s="http://www.w3.org/2000/svg" id="f"/>)"), "a.svg: <filter> non ammesso"},
        {"a style sheet of another language",
         svg_with(R"(<h:style xmlns:h="http://www.w3.org/1999/xhtml">circle { filter: blur(40px) }</h:style>)"),
         "a.svg: <h:style> non ammesso"},
        {"a page as the whole drawing", R"(<html xmlns="http://www.w3.org/1999/xhtml"><svg/></html>)",
         "a.svg: il disegno non è un <svg>"},
        {"a text in another encoding", R"(<?xml version="1.0" encoding="UTF-16"?>)" + svg_with(""),
         "a.svg: codifica diversa da UTF-8 non ammessa"},
        {"groups in groups", svg_with(repeated("<g>", 32) + repeated("</g>", 32)),
         "a.svg: elementi annidati oltre 32 livelli"},
        {"a path past its bound", svg_with(R"(<path d="M0 0)" + repeated(" L1 1", 10'000) + R"("/>)"),
         "a.svg: troppi numeri nei tracciati (20002, al massimo 20000)"},
        {"a path with more than numbers", svg_with(R"(<path d="M0 0 L1 1 inf"/>)"),
         "a.svg: dati di d non leggibili"},
        {"namespaces without end", svg_with("<g" + [] {
             std::string declarations;
             // 64 prefixes on the <g>, and the default one on the root makes 65. The declarations
             // are counted over the whole drawing and not per element.
             for (int i = 0; i < 64; ++i) declarations += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
             return declarations;
         }() + "/>"),
         "a.svg: troppi spazi dei nomi dichiarati (65, al massimo 64)"},
    };
    expect_reasons(cases);
}

// What a drawing program writes, and what the shipped skin uses, stays.
TEST(SkinFiles, DrawingsOfADrawingProgramPass) {
    // The counterpart of the refusals above, so that a stricter rule cannot quietly shut out
    // ordinary drawings. Elements and attributes of an editor's own namespaces pass, as do title
    // and metadata, character references, a gradient that links to another by "#a", url(#b) on a
    // shape, and stroke-dasharray:none, although real dashes are refused.
    const std::vector<std::pair<const char*, std::string>> drawings = {
        {"an editor's drawing",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)"
         "\n<!-- Created with a drawing program -->\n"
         R"(<svg width="160" height="160" viewBox="0 0 160 160" version="1.1" id="svg1" xml:space="preserve")"
         R"( xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape")"
         R"( xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd")"
         R"( xmlns:xlink="http://www.w3.org/1999/xlink" xmlns="http://www.w3.org/2000/svg")"
         R"( xmlns:svg="http://www.w3.org/2000/svg" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
         R"( xmlns:cc="http://creativecommons.org/ns#" xmlns:dc="http://purl.org/dc/elements/1.1/")"
         R"( sodipodi:docname="coda.svg" inkscape:version="1.2">)"
         R"(<sodipodi:namedview id="nv" pagecolor="#ffffff" inkscape:zoom="2"><inkscape:page x="0" y="0"/>)"
         R"(</sodipodi:namedview><title id="t">Coda &amp; pelo &#169;</title><metadata><rdf:RDF><cc:Work>)"
         R"(<dc:format>image/svg+xml</dc:format></cc:Work></rdf:RDF></metadata>)"
         R"(<defs id="d"><linearGradient id="a" inkscape:collect="always"><stop style="stop-color:#f47a3f;)"
         R"(stop-opacity:1" offset="0"/><stop style="stop-color:rgb(207, 74, 34);stop-opacity:.5" offset="100%"/>)"
         R"(</linearGradient><radialGradient xlink:href="#a" id="b" cx="80" cy="80" fx="70" fy="70" r="60")"
         R"x( gradientUnits="userSpaceOnUse" gradientTransform="matrix(1,0,0,1.2,0,-16)"/></defs>)x"
         R"x(<g inkscape:label="Livello 1" inkscape:groupmode="layer" id="l1" transform="translate(-1.5,2e-1)">)x"
         R"(<path style="fill:url(#b);fill-opacity:1;stroke:#8e2c14;stroke-width:2.2;stroke-linecap:round;)"
         R"(stroke-linejoin:round;stroke-dasharray:none;stroke-dashoffset:0;stroke-opacity:1;)"
         R"(-inkscape-stroke:none;paint-order:stroke fill markers;font-variation-settings:normal" )"
         R"(d="m 60,150 c -8,-14 -6,-40 8,-52 C 78,90 92,86 102,84 Z" id="p1" sodipodi:nodetypes="cccc"/>)"
         R"(<rect style="fill:#fff1e0;display:inline" width="20" height="10" x="70" y="120" ry="2.5" rx="auto"/>)"
         R"(<ellipse cx="84" cy="156" rx="40" ry="4" fill="#3a1a0c" opacity=".18"/>)"
         R"x(<polygon points="1,1 5,5 9,1" fill="hsl(20 80% 50%)" fill-rule="evenodd"/>)x"
         R"(<line x1="0" y1="0" x2="9" y2="9" stroke="currentColor" vector-effect="non-scaling-stroke"/>)"
         R"(</g></svg>)"},
        {"the shipped skin's body", read_file(fs::path(NORVIK_TEST_SOURCE_DIR) / "skin" / "body.svg")},
    };
    // The whole answer is compared here, not a prefix, so a failure prints the reason the drawing
    // was refused for.
    for (const auto& [what, svg] : drawings) EXPECT_EQ(reason_for_drawing(svg), "ok") << what;
}

// The page shows one picture for each part and each accessory worn: a
// drawing named three hundred times costs three hundred times its own.
TEST(SkinFiles, ASkinCostsWhatItsManifestDraws) {
    TempDir dir;
    // With the root this is 2000 elements, the most one drawing may have, and hat.svg is 1000. The
    // round figures make the sums below easy to follow against the 5000 of a whole skin.
    write_file(dir / "body.svg", svg_with(repeated(R"(<circle r="1"/>)", 1'999)));
    write_file(dir / "hat.svg", svg_with(repeated(R"(<circle r="1"/>)", 999)));
    const auto part = [](const std::string& file) { return nlohmann::json{{"id", "p"}, {"file", file}, {"bone", "b"}}; };
    // Writes a new manifest into the same folder for each question, with body.svg as that many
    // parts and the fields of `more` on top. The two drawings are written once and stay.
    const auto with_parts = [&](int count, nlohmann::json more) {
        nlohmann::json manifest = manifest_with({"body.svg", "hat.svg"});
        manifest["parts"] = nlohmann::json::array();
        for (int i = 0; i < count; ++i) manifest["parts"].push_back(part("body.svg"));
        // The calls that pass {} hand over a null value, and update() throws on anything that is
        // not an object, so it is left out for them.
        if (more.is_object()) manifest.update(more);
        make_skin(dir.path(), manifest, false);
        return reason(dir.path());
    };
    // 300 parts are over the bound on elements as well, at 600,000. The reason names the pictures,
    // so that bound is checked first.
    EXPECT_EQ(with_parts(300, {}), "skin con troppi disegni mostrati insieme (300, al massimo 128)");
    EXPECT_EQ(with_parts(3, {}), "skin con troppi elementi (6000, al massimo 5000)");
    EXPECT_EQ(with_parts(2, {}), "ok");
    // One outfit or one season is worn at once: the costliest counts.
    const nlohmann::json hat = {{"file", "hat.svg"}, {"bone", "b"}};
    // Two bodies are 4000 elements and one hat brings them to 5000, exactly the limit. Adding up
    // both outfits and the season would give 7000 and a refusal, so the "ok" shows that the
    // costliest single one is taken.
    EXPECT_EQ(with_parts(2, {{"outfits", {{"a", {hat}}, {"b", {hat}}}}, {"seasonal", {{"s", {{"items", {hat}}}}}}}),
              "ok");
    // Two hats in one outfit are worn together, so they do add up: 4000 + 2000 = 6000.
    EXPECT_EQ(with_parts(2, {{"outfits", {{"a", {hat, hat}}}}}), "skin con troppi elementi (6000, al massimo 5000)");
    // What the page would refuse adds nothing.
    EXPECT_EQ(with_parts(2, {{"outfits", {{"a", {7, {{"file", 7}}, {{"file", "none.svg"}}}}}}}), "ok");
}

// Bounds on single drawings are not enough: here many modest ones, and then three rich ones, are
// each allowed alone and refused together.
TEST(SkinFiles, AWholeSkinIsBoundedToo) {
    TempDir dir;
    nlohmann::json files = nlohmann::json::array(), parts = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) {
        const std::string name = "f" + std::to_string(i) + ".svg";
        files.push_back(name);
        parts.push_back({{"id", "p" + std::to_string(i)}, {"file", name}, {"bone", "body"}});
        // 400 circles and the root are 401 elements, a fifth of what one drawing may have. 64 of
        // them make 25,664. Both 64 files and 64 pictures are within their own limits, so the
        // elements are the first bound to be passed.
        write_file(dir / name, svg_with(repeated("<circle r=\"1\"/>", 400)));
    }
    nlohmann::json manifest = manifest_with(files);
    manifest["parts"] = parts;
    make_skin(dir.path(), manifest, false);
    EXPECT_EQ(reason(dir.path()), "skin con troppi elementi (25664, al massimo 5000)");

    // Three drawings each with almost all the path a drawing may have.
    const std::string long_path = svg_with(R"(<path d="M0 0)" + repeated(" L1 1", 9'499) + R"("/>)");
    TempDir paths;
    for (const char* name : {"a.svg", "b.svg", "c.svg"}) write_file(paths / name, long_path);
    manifest = manifest_with({"a.svg", "b.svg", "c.svg"});
    // Without these parts the three files would be listed but not shown, and files that are not
    // shown add nothing to the skin's cost.
    manifest["parts"] = {{{"file", "a.svg"}}, {{"file", "b.svg"}}, {{"file", "c.svg"}}};
    make_skin(paths.path(), manifest, false);
    EXPECT_EQ(reason(paths.path()), "skin con troppi numeri nei tracciati (57000, al massimo 50000)");
}

// Guards the margin and not just the limit: the shipped skin has to stay far below the bounds, so
// that a skin made from it by adding detail is still accepted.
TEST(SkinFiles, TheShippedSkinIsFarWithinWhatASkinMayCost) {
    const auto skin = pet::read_skin_folder(std::filesystem::path(NORVIK_TEST_SOURCE_DIR) / "skin");
    ASSERT_TRUE(skin) << skin.error().it;
    std::map<std::string, pet::MeasuredDrawing> measured;
    for (const auto& [name, text] : skin->files) {
        // Measures each drawing by itself, as the reading did. The results are kept by file name,
        // because the next step looks them up under the names the manifest gives.
        const auto cost = pet::measure_svg(text);
        ASSERT_TRUE(cost) << name;
        // The measured side is multiplied rather than the limit divided, so no remainder is lost.
        // With a limit of 2000 elements a shipped drawing may have 20 at most, and with 20,000
        // numbers in its paths 200.
        EXPECT_LE(cost->elements * 100, pet::kSvgMostElements) << name;
        EXPECT_LE(cost->path_numbers * 100, pet::kSvgMostPathNumbers) << name;
        measured[name] = {*cost, text.size()};
    }
    // Adds up the drawings as the manifest shows them, so one that is used by several parts counts
    // several times.
    const pet::SkinCost drawn = pet::skin_cost_as_drawn(skin->manifest, measured);
    // A floor, to make sure that the manifest's parts were really counted. If the sum came out
    // empty, the upper bounds below would pass without checking anything.
    EXPECT_GT(drawn.pictures, 20u);
    // A quarter of the 128 pictures allowed, so 32 at most. The other three sums may reach a tenth
    // of their bounds.
    EXPECT_LE(drawn.pictures * 4, pet::kSkinMostPictures);
    EXPECT_LE(drawn.elements * 10, pet::kSkinMostElements);
    EXPECT_LE(drawn.path_numbers * 10, pet::kSkinMostPathNumbers);
    EXPECT_LE(drawn.bytes * 10, pet::kSkinMostBytes);
}

// The program's deadline for the page's first drawing of a skin counts the
// time the pet's window is shown, from the moment the skin is handed over,
// and names the late skin's folder once.
TEST(FirstDrawing, TheDeadlineCountsShownTimeAndNamesTheLateSkinOnce) {
    using namespace std::chrono_literals;
    using Clock = pet::FirstDrawingDeadline::Clock;
    // Time is handed in with each call and the deadline reads no clock of its own, so minutes of
    // waiting are played through at once and give the same result on every run.
    const Clock::time_point t0{};
    const fs::path installed = "/data/skin", shipped = "/share/skin";
    struct Tick {
        std::chrono::seconds at;
        bool shown;
    };
    struct Case {
        const char* what;
        std::vector<Tick> ticks;
        // The tick at which the folder is expected back, or nothing if no tick may name it.
        std::optional<std::chrono::seconds> late_at;  // the tick that names the folder
    };
    // The time between two ticks counts in full if the window is shown at the later one. In
    // "hidden for a while" that gives 10, then 0 for the hidden tick, 15, 4 and 1, which reaches
    // 30 at the tick of 40 s. In the starved loop a single gap of 85 s counts whole. Time hidden
    // adds nothing: 29 s shown and then a minute hidden is not late.
    const std::vector<Case> cases = {
        {"shown all along", {{10s, true}, {29s, true}, {30s, true}, {31s, true}}, 30s},
        {"hidden for a while", {{10s, true}, {20s, false}, {35s, true}, {39s, true}, {40s, true}}, 40s},
        {"never shown", {{60s, false}, {600s, false}}, std::nullopt},
        {"a late tick of a starved loop", {{5s, true}, {90s, true}}, 90s},
        {"hidden at the end", {{29s, true}, {40s, false}, {90s, false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        pet::FirstDrawingDeadline deadline(30s);
        deadline.served(installed, t0);
        std::optional<std::chrono::seconds> late_at;
        for (const auto& tick : c.ticks) {
            // The value is the late skin's folder, and it is given at one tick only. Later ticks
            // in the same case must return nothing, or the "named twice" check fails.
            if (auto late = deadline.tick(t0 + tick.at, tick.shown)) {
                EXPECT_EQ(*late, installed) << c.what;
                EXPECT_FALSE(late_at) << c.what << ": named twice";
                late_at = tick.at;
            }
        }
        EXPECT_EQ(late_at, c.late_at) << c.what;
    }

    // Drawn in time: nothing is late, and the time it took is told once.
    pet::FirstDrawingDeadline deadline(30s);
    deadline.served(installed, t0);
    EXPECT_FALSE(deadline.tick(t0 + 20s, true));
    // drawn() ends the count and returns the time since the skin was handed over. Its second call
    // gives nothing, so a page that reports its drawing twice is not recorded twice.
    EXPECT_EQ(deadline.drawn(t0 + 21s), std::optional<Clock::duration>(21s));
    EXPECT_FALSE(deadline.drawn(t0 + 22s));
    // 100 s is far past the deadline, but a skin that has been drawn can no longer be late.
    EXPECT_FALSE(deadline.tick(t0 + 100s, true));
    EXPECT_FALSE(deadline.waiting());
    // A skin handed over anew (the page asked for the shipped one) starts
    // the count again, for that folder.
    deadline.served(installed, t0);
    EXPECT_FALSE(deadline.tick(t0 + 20s, true));
    // Handing over another skin at 20 s drops the time counted so far. At 49 s the new one has had
    // 29 s, and at 50 s it is late with its own folder. Had the count gone on from the first skin,
    // the tick at 49 s would already have named one.
    deadline.served(shipped, t0 + 20s);
    EXPECT_FALSE(deadline.tick(t0 + 49s, true));
    EXPECT_EQ(deadline.tick(t0 + 50s, true), std::optional<fs::path>(shipped));
}

// After its first drawing the page is asked, while its window is shown, to
// answer every five seconds; one that leaves a question unanswered for ten
// seconds of the program's own time is stuck, and its skin's folder named
// once. A tick that comes late counts two seconds at most.
TEST(PageAnswers, APageThatStopsAnsweringWhileShownIsStuck) {
    using namespace std::chrono_literals;
    using Clock = pet::PageAnswers::Clock;
    // As with the deadline above, time comes in as an argument, and no page or real clock is
    // involved.
    const Clock::time_point t0{};
    const fs::path installed = "/data/skin";
    struct Tick {
        std::chrono::milliseconds at;
        bool shown = true;
        bool answer = false;  // the page answers the question out at this tick
    };
    struct Case {
        const char* what;
        std::vector<Tick> ticks;
        std::optional<std::chrono::milliseconds> stuck_at;
        // Tells a watcher that is quiet because it asks nothing from one whose questions are
        // answered; stuck_at alone would look the same for both.
        std::size_t asked;  // questions asked by then
    };
    // Ticks at a steady half second, well below the two seconds a single tick may count, so that
    // in these runs the counted time equals the time passed.
    const auto every_half_second = [](std::chrono::milliseconds until, bool shown, bool answer) {
        std::vector<Tick> ticks;
        for (auto at = 500ms; at <= until; at += 500ms) ticks.push_back({at, shown, answer});
        return ticks;
    };
    auto answered_then_silent = every_half_second(6000ms, true, true);
    // Only the time is given, and the defaults fill in a shown window and no answer.
    for (auto at = 6500ms; at <= 25000ms; at += 500ms) answered_then_silent.push_back({at});
    auto silent_while_hidden = every_half_second(6000ms, true, false);
    // From here on the window is hidden with the question of 5 s still out. Waiting while hidden
    // does not count, so the page is not stuck even after a minute.
    for (auto at = 6500ms; at <= 60000ms; at += 500ms) silent_while_hidden.push_back({at, false});
    // Answered at once, questions go out at 5, 10 and so on up to 60 s, 12 in all. A silent page
    // is asked at 5 s and stuck at 15 s, with no second question while one is out. In the last
    // case the late ticks count 2 s each, so 8 s by the tick of 100 s, and the next two bring it
    // to 10 at 102 s.
    const std::vector<Case> cases = {
        {"answering", every_half_second(60000ms, true, true), std::nullopt, 12},
        {"silent from the first question", every_half_second(20000ms, true, false), 15000ms, 1},
        {"silent after an answer", answered_then_silent, 20000ms, 2},
        {"hidden all along", every_half_second(60000ms, false, false), std::nullopt, 0},
        {"silent while hidden", silent_while_hidden, std::nullopt, 1},
        {"late ticks of a starved program", {{5000ms}, {40000ms}, {80000ms}, {81000ms}}, std::nullopt, 1},
        {"late ticks, then on time", {{5000ms}, {40000ms}, {80000ms}, {90000ms}, {100000ms}, {101000ms},
                                      {102000ms}, {103000ms}, {104000ms}},
         102000ms, 1},
    };
    for (const auto& c : cases) {
        pet::PageAnswers answers(10s);
        answers.drawn(installed, t0);
        std::optional<std::chrono::milliseconds> stuck_at;
        // The question last asked. It is not cleared after an answer, so a ticking case answers
        // the same one again at later ticks; the expected 12 questions show that such repeats
        // change nothing.
        std::optional<std::uint64_t> out;
        std::size_t asked = 0;
        for (const auto& tick : c.ticks) {
            auto step = answers.tick(t0 + tick.at, tick.shown);
            // Taken before the answer below, so a question can be answered in the very tick that
            // asks it.
            if (step.ask) {
                out = step.ask;
                ++asked;
            }
            if (step.stuck) {
                // stuck carries the folder given to drawn(), so the caller can set that skin aside
                // without remembering which one the page shows.
                EXPECT_EQ(*step.stuck, installed) << c.what;
                EXPECT_FALSE(stuck_at) << c.what << ": named twice";
                stuck_at = tick.at;
            }
            if (tick.answer && out) answers.answered(*out, t0 + tick.at);
        }
        EXPECT_EQ(stuck_at, c.stuck_at) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }

    // A page that loads again is not watched until it has drawn; an answer
    // to an earlier question does not answer the one out.
    pet::PageAnswers answers(10s);
    answers.drawn(installed, t0);
    const auto first = answers.tick(t0 + 5s, true).ask;
    ASSERT_TRUE(first);
    // Drops the question that is out as well as the watch. The tick at 60 s, 55 s after that
    // question, therefore finds nothing stuck.
    answers.stop();
    EXPECT_FALSE(answers.watching());
    EXPECT_FALSE(answers.tick(t0 + 60s, true).stuck);
    // Watching starts again from this drawing, and the next question is due five seconds later, at
    // 65 s.
    answers.drawn(installed, t0 + 60s);
    const auto second = answers.tick(t0 + 65s, true).ask;
    ASSERT_TRUE(second);
    // A late answer from before the page loaded again. If it were taken for the second question, a
    // page that is in fact stuck would be given more time.
    answers.answered(*first, t0 + 66s);
    // Ticks one second apart are counted in full. The question went out at 65 s, so 74 s is the
    // last tick without a verdict and 75 s, ten seconds after it, names the skin.
    for (auto at = 66s; at < 75s; at += 1s) EXPECT_FALSE(answers.tick(t0 + at, true).stuck);
    EXPECT_EQ(answers.tick(t0 + 75s, true).stuck, std::optional<fs::path>(installed));
}

// Each answer of the page comes after its next frame: a run of slow
// answers is the skin's only when a page process was busy through it.
TEST(PagePace, ARunOfSlowFramesWithABusyProcessIsTheSkins) {
    using namespace std::chrono_literals;
    using Clock = pet::PagePace::Clock;
    // Answers are placed on this made-up time line, and the processor times come from the table
    // too, so the load of the machine running the test has no effect.
    const Clock::time_point t0{};
    struct Answer {
        std::chrono::milliseconds after;  // the question
        std::chrono::milliseconds cpu;    // the page process's processor time by then
    };
    struct Case {
        const char* what;
        std::vector<Answer> answers;  // one every 5 s
        // Counted from zero: 3 is the fourth slow answer in a row, the one at which the run is
        // told.
        std::optional<std::size_t> run_at;  // the answer that completes a run
        bool busy = false;
        // Reading the times of processes has a price, so it should not happen while frames are
        // quick. The counts fit one reading when a run starts and one when it is complete.
        std::size_t cpu_reads = 0;
    };
    const auto steady = [](std::chrono::milliseconds after, std::chrono::milliseconds cpu_per_answer, int count) {
        std::vector<Answer> out;
        // The processor time is a running total, as a system reports it, so it grows with i. What
        // matters to PagePace is the difference between two readings.
        for (int i = 0; i < count; ++i) out.push_back({after, cpu_per_answer * i});
        return out;
    };
    auto broken_run = steady(2000ms, 4000ms, 6);
    // The third of six answers is quick. Two slow ones come before it and three after, so neither
    // side reaches four in a row, but each starts a run, which makes two readings and no verdict.
    broken_run[2].after = 30ms;
    // Over the three gaps of a run, 15 s, the busy process uses 3 times 4000 ms, 12 s of work, and
    // the idle one 1.5 s. Both runs are told at the fourth answer, and busy() separates a heavy
    // skin from a machine that is slow for other reasons. At 999 ms a frame is not yet slow,
    // however busy the process.
    const std::vector<Case> cases = {
        {"quick frames", steady(16ms, 100ms, 12), std::nullopt, false, 0},
        {"slow frames, a process busy", steady(3000ms, 4000ms, 4), 3, true, 2},
        {"slow frames on a loaded machine", steady(3000ms, 500ms, 4), 3, false, 2},
        {"a quick frame breaks the run", broken_run, std::nullopt, false, 2},
        {"just under the limit", steady(999ms, 5000ms, 8), std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        std::size_t at = 0, reads = 0;
        // Captures `at` by reference, and so gives the processor time belonging to the answer
        // being handled. The second process stays at 0, which shows that one busy process among
        // several is enough.
        pet::PagePace pace([&] {
            ++reads;
            return pet::PagePace::CpuTimes{{42, c.answers[at].cpu}, {7, 0ms}};
        });
        std::optional<std::size_t> run_at;
        bool busy = false;
        // Reuses the variable declared above the callback rather than a new one; a loop variable
        // of its own would leave the callback reading the first answer for ever.
        for (at = 0; at < c.answers.size(); ++at) {
            // An answer arrives its own delay after its question, and the questions are five
            // seconds apart.
            const auto now = t0 + std::chrono::seconds(5 * at) + c.answers[at].after;
            if (const auto run = pace.answered(c.answers[at].after, now)) {
                EXPECT_FALSE(run_at) << c.what << ": told twice";
                run_at = at;
                busy = run->busy();
                // The answers of a completed run take equally long in these cases, so the frame
                // time told must be that same value. The cast brings milliseconds to the clock's
                // own unit for the comparison.
                EXPECT_EQ(run->frame, std::chrono::duration_cast<Clock::duration>(c.answers[at].after)) << c.what;
            }
        }
        EXPECT_EQ(run_at, c.run_at) << c.what;
        EXPECT_EQ(busy, c.busy) << c.what;
        EXPECT_EQ(reads, c.cpu_reads) << c.what;
    }
}

// answered() returns the time between question and answer, which is the figure PagePace takes to
// tell quick frames from slow ones.
TEST(PageAnswers, AnAnswerTellsHowLongItTook) {
    using namespace std::chrono_literals;
    const pet::PageAnswers::Clock::time_point t0{};
    pet::PageAnswers answers(10s);
    answers.drawn("/data/skin", t0);
    const auto asked = answers.tick(t0 + 5s, true).ask;
    ASSERT_TRUE(asked);
    // A number that was not asked gives nothing and leaves the real question open, as the next
    // line shows by still getting its time.
    EXPECT_EQ(answers.answered(*asked + 1, t0 + 6s), std::nullopt);
    // Asked at 5 s and answered at 7.5 s, so 2500 ms. The wrong answer at 6 s has not shortened
    // it.
    EXPECT_EQ(answers.answered(*asked, t0 + 7500ms), std::optional<pet::PageAnswers::Clock::duration>(2500ms));
    // The question is closed by its first answer; a repeat has no time to tell and must not count
    // as another frame.
    EXPECT_EQ(answers.answered(*asked, t0 + 8s), std::nullopt);
}

// The user hears why, and where their skin is, in the language of the
// moment the notice is said, not of the moment it was made.
TEST(SkinNotice, SaysTheReasonAndWhereTheSkinIs) {
    using namespace std::chrono_literals;
    // These paths are text for the notices only; nothing is read from or written to them.
    const fs::path installed = "/home/u/.local/share/norvik/skin", aside = "/home/u/.local/share/norvik/skin.bak-1";
    const BiString refused{"a.svg: <text> non ammesso", "a.svg: <text> not allowed"};
    struct Case {
        BiString notice;
        Language said_in;
        // Pieces and not the whole sentence, so that the wording around them can change. What must
        // stay is the reason or the time, the folder where the user will find the skin, and the
        // words of the right language.
        std::vector<std::string> holds;
    };
    // The notices are built here, before any language is set, and said in the loop below. The last
    // case passes no set-aside folder: the move failed, so the notice has to name the place where
    // the skin still is rather than one that does not exist.
    const std::vector<Case> cases = {
        {pet::refused_skin_notice(installed, refused), Language::it,
         {"Non posso indossare la tua skin", "a.svg: <text> non ammesso", installed.string(), "di serie"}},
        {pet::refused_skin_notice(installed, refused), Language::en,
         {"I can't wear your skin", "a.svg: <text> not allowed", installed.string(), "standard one"}},
        {pet::set_aside_skin_notice(pet::SkinSetAside::late, 30s, installed, aside), Language::it,
         {"non si è disegnata entro 30 s", aside.string(), "di serie"}},
        {pet::set_aside_skin_notice(pet::SkinSetAside::stuck, 10s, installed, aside), Language::en,
         {"stopped answering for 10 s", "moved it to " + aside.string()}},
        {pet::set_aside_skin_notice(pet::SkinSetAside::busy, 3s, installed, aside), Language::en,
         {"too busy (one frame every 3 s)", aside.string()}},
        {pet::set_aside_skin_notice(pet::SkinSetAside::busy, 3s, installed, std::nullopt), Language::it,
         {"un fotogramma ogni 3 s", "non sono riuscita a spostarla da " + installed.string()}},
    };
    for (const auto& c : cases) {
        // Lasts for one turn of the loop, so the next case starts from the language the test began
        // with.
        LanguageOverride scope(c.said_in);
        // Copied into a string while the override is in force, so that the searches below work on
        // the text as it was said.
        const std::string text(c.notice.pick());
        for (const auto& piece : c.holds) EXPECT_NE(text.find(piece), std::string::npos) << text << " / " << piece;
    }
}

}  // namespace
}  // namespace norvik::test
