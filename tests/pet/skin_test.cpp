// Reading a skin folder for the pet page and installing the shipped skin
// into the data folder, on fixture folders.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/language.h"
#include "pet/skin/first_drawing.h"
#include "pet/skin/page_answers.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_install.h"
#include "pet/skin/svg_cost.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"/>)";

// A skin folder listing `files` (each written with kSvg unless told otherwise).
void make_skin(const fs::path& folder, const nlohmann::json& manifest, bool write_files = true) {
    write_file(folder / "manifest.json", manifest.dump());
    if (!write_files) return;
    for (const auto& f : manifest.value("files", nlohmann::json::array())) {
        if (f.is_string() && pet::plain_svg_name(f.get<std::string>())) write_file(folder / f.get<std::string>(), kSvg);
    }
}

nlohmann::json manifest_with(nlohmann::json files) { return {{"version", 1}, {"files", std::move(files)}}; }

std::string reason(const fs::path& folder) {
    auto got = pet::read_skin_folder(folder);
    return got ? std::string("ok") : got.error();
}

// One rule, the page's too: 1 to 60 letters, digits, "_" or "-", then ".svg"
// in any case.
TEST(SkinFiles, NamesAreOnePlainComponentEndingInSvg) {
    const std::string sixty(60, 'b');
    const std::vector<std::string> good{"a.svg", "A.SVG", "body-1_x.Svg", "Body.SVG", sixty + ".svg"};
    for (const auto& name : good) EXPECT_TRUE(pet::plain_svg_name(name)) << name;
    const std::vector<std::string> bad{"sub/a.svg", "..\\a.svg", "C:a.svg",  "a.png",   ".svg.png",
                                       "",          ".",          "..",       "/a.svg",  "a\\b.svg",
                                       "..svg",     ".svg",       "a b.svg",  "caff\xC3\xA8.svg", "a.svg ",
                                       "b" + sixty + ".svg"};
    for (const auto& name : bad) EXPECT_FALSE(pet::plain_svg_name(name)) << name;
}

TEST(SkinFiles, EachFaultFailsTheFolderWithItsReason) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    nlohmann::json sixty_five = nlohmann::json::array();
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
             make_skin(f, manifest_with({"a.svg"}), false);
             fs::create_directories(f / "a.svg");
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"link to a good file",
         [&](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             write_file(dir / "elsewhere.svg", kSvg);
             fs::create_symlink(dir / "elsewhere.svg", f / "a.svg");
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"fifo",
         [](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             ::mkfifo((f / "a.svg").c_str(), 0600);
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"one byte too many",
         [](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             write_file(f / "a.svg", std::string(524'289, ' '));
         },
         "a.svg: non è un file regolare entro 512 KB"},
        {"not utf-8",
         [](const fs::path& f) {
             make_skin(f, manifest_with({"a.svg"}), false);
             write_file(f / "a.svg", "<svg>\xff</svg>");
         },
         "a.svg: il testo non è UTF-8 valido"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = dir / ("case" + std::to_string(n++));
        c.make(folder);
        const std::string got = reason(folder);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
    }
}

TEST(SkinFiles, LimitsAreInclusiveAndNamesKeepTheirSpelling) {
    TempDir dir;
    nlohmann::json sixty_four = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) sixty_four.push_back("f" + std::to_string(i) + ".svg");
    sixty_four.push_back("f0.svg");  // listed twice: once in the reply
    make_skin(dir / "many", manifest_with(sixty_four));
    // 64 distinct names plus a repeat is 65 entries: the limit counts entries.
    EXPECT_EQ(reason(dir / "many"), "troppi file nel manifest (65)");
    sixty_four.erase(sixty_four.size() - 1);
    make_skin(dir / "many", manifest_with(sixty_four));
    EXPECT_EQ(reason(dir / "many"), "ok");

    make_skin(dir / "big", manifest_with({"A.SVG"}), false);
    write_file(dir / "big" / "A.SVG", std::string(524'288, ' '));
    const auto big = pet::read_skin_folder(dir / "big");
    ASSERT_TRUE(big);
    EXPECT_EQ(pet::to_json(*big)["files"].begin().key(), "A.SVG");
}

TEST(SkinFiles, TheInstalledSkinFirstThenTheShippedOneElseTheCostumeText) {
    TempDir dir;
    const fs::path installed = dir / "data" / "skin", shipped = dir / "res" / "skin";
    make_skin(shipped, {{"version", 2}, {"files", {"b.svg"}}, {"z", 1}, {"a", {{"y", 1}, {"x", 2}}}});
    fs::create_directories(installed);
    const std::vector<fs::path> both{installed, shipped};
    {
        LogCapture log({"norvik_lib::commands"});
        const auto got = pet::read_skin_files(both);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->files.contains("b.svg"));
        // Objects come out sorted by name.
        EXPECT_EQ(pet::to_json(*got)["manifest"].dump(), R"({"a":{"x":2,"y":1},"files":["b.svg"],"version":2,"z":1})");
        EXPECT_TRUE(log.contains("skin in " + installed.string() + ": manifest:"));
        EXPECT_TRUE(log.contains("skin caricata da " + shipped.string()));
    }
    make_skin(installed, manifest_with({"a.svg"}));
    {
        LogCapture log({"norvik_lib::commands"});
        EXPECT_TRUE(pet::read_skin_files(both)->files.contains("a.svg"));
        EXPECT_FALSE(log.contains("skin in"));
    }
    fs::remove(installed / "manifest.json");
    fs::remove(shipped / "manifest.json");
    const auto none = pet::read_skin_files(both);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), pick("Non trovo il mio costume: reinstalla Norvik.", "I can't find my costume: reinstall Norvik."));
}

TEST(SkinFiles, OneShotLengthsFromTheAnimations) {
    const auto table = pet::one_shot_lengths(nlohmann::json::parse(R"({"animations": {
        "happy": {"duration": 1234.5}, "wave": {"duration": 800}, "sit": {"duration": 0},
        "sleep": {"duration": 60001}, "talk": {"duration": 60000}, "play_bow": {"duration": "9"}, "dig": 3}})"));
    EXPECT_EQ(table, (std::map<pet::PetAnim, std::uint64_t>{{pet::PetAnim::happy, 1235}, {pet::PetAnim::talk, 60000}}));
    EXPECT_TRUE(pet::one_shot_lengths(nlohmann::json::parse(R"({"files": []})")).empty());
    EXPECT_TRUE(pet::one_shot_lengths(nlohmann::json::parse(R"({"animations": []})")).empty());
}

TEST(SkinInstall, CopiesWhenTheVersionDiffersAndKeepsTheOldCopyAside) {
    TempDir dir;
    const fs::path shipped = dir / "res" / "skin", installed = dir / "data" / "skin";
    make_skin(shipped, {{"version", 2}, {"files", {"a.svg"}}});
    write_file(shipped / "notes.txt", "x");
    fs::create_directories(shipped / "sub");
    pet::install_skin(shipped, installed);
    EXPECT_TRUE(fs::exists(installed / "a.svg"));
    EXPECT_TRUE(fs::exists(installed / "notes.txt"));
    EXPECT_FALSE(fs::exists(installed / "sub"));
    EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json(2));

    // Same version: the user's edit stays.
    write_file(installed / "a.svg", "<svg>modificata</svg>");
    pet::install_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), "<svg>modificata</svg>");

    // A new version: installed again, the old copy kept aside by its version.
    make_skin(shipped, {{"version", "3"}, {"files", {"a.svg"}}});
    pet::install_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), kSvg);
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-2" / "a.svg"), "<svg>modificata</svg>");

    // A skin that never drew is replaced whatever its version: the edit of
    // the current version is set aside as well.
    write_file(installed / "a.svg", "<svg>mai disegnata</svg>");
    pet::replace_with_shipped_skin(shipped, installed);
    EXPECT_EQ(read_file(installed / "a.svg"), kSvg);
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-3" / "a.svg"), "<svg>mai disegnata</svg>");

    // A missing shipped manifest is logged and changes nothing.
    fs::remove(shipped / "manifest.json");
    LogCapture log({"norvik_lib"});
    pet::install_skin(shipped, installed);
    EXPECT_TRUE(log.contains("installazione skin"));
    pet::replace_with_shipped_skin(shipped, installed);
    EXPECT_EQ(read_file(dir / "data" / "skin.bak-3" / "a.svg"), "<svg>mai disegnata</svg>");
    EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json("3"));
}

// Whatever the installed manifest holds, the shipped skin is installed and
// the old copy set aside under a name the file system takes.
TEST(SkinInstall, AnyInstalledManifestGivesWayToTheShippedSkin) {
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    std::string many_numbers = "[1";
    for (int i = 0; i < 300; ++i) many_numbers += ",7";
    struct Case {
        const char* what;
        std::string manifest;
        std::string aside;  // the set-aside name, or its first 56 bytes when it ends in a digest
    };
    const std::vector<Case> cases = {
        {"version nested 60000 levels", R"({"version":)" + deep + "}", "skin.bak-vecchia"},
        {"files nested 60000 levels", R"({"version":1,"files":)" + deep + "}", "skin.bak-vecchia"},
        {"300-character version", R"({"version":")" + std::string(300, 'v') + "\"}",
         "skin.bak-" + std::string(47, 'v') + "-"},
        {"300 numbers", R"({"version":)" + many_numbers + "]}", "skin.bak-1" + std::string(46, '7') + "-"},
        {"64 characters", R"({"version":")" + std::string(64, 'x') + "\"}", "skin.bak-" + std::string(64, 'x')},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path shipped = dir / "res" / "skin", installed = dir / "data" / "skin";
        make_skin(shipped, {{"version", 2}, {"files", {"a.svg"}}});
        fs::create_directories(installed);
        write_file(installed / "manifest.json", c.manifest);
        write_file(installed / "a.svg", "<svg>vecchia</svg>");
        LogCapture log({"norvik_lib"});
        for (int start = 0; start < 2; ++start) pet::install_skin(shipped, installed);
        EXPECT_FALSE(log.contains("installazione skin")) << c.what;
        EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json(2)) << c.what;
        EXPECT_EQ(read_file(installed / "a.svg"), kSvg) << c.what;
        std::vector<std::string> aside;
        for (const auto& e : fs::directory_iterator(dir / "data")) {
            if (e.path().filename() != "skin") aside.push_back(e.path().filename().string());
        }
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_TRUE(aside[0].starts_with(c.aside)) << c.what << ": " << aside[0];
        EXPECT_LE(aside[0].size(), 73u) << c.what;
        EXPECT_EQ(read_file(dir / "data" / aside[0] / "a.svg"), "<svg>vecchia</svg>") << c.what;
    }
    // Long versions that differ only after the kept prefix keep distinct names.
    const std::string long_version(300, 'v');
    EXPECT_NE(pet::set_aside_name(nlohmann::json(long_version + "1")),
              pet::set_aside_name(nlohmann::json(long_version + "2")));
}

TEST(SkinFiles, AManifestNestedBeyondAnyRealOneIsRefused) {
    TempDir dir;
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    write_file(dir / "manifest.json", R"({"version":1,"files":["a.svg"],"x":)" + deep + "}");
    EXPECT_EQ(reason(dir.path()), "manifest non valido: JSON annidato oltre 128 livelli");
}

std::string svg_with(const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160">)" + body + "</svg>";
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The reason a skin of one drawing, "a.svg", is refused, or "ok".
std::string reason_for_drawing(const std::string& svg) {
    TempDir dir;
    make_skin(dir.path(), manifest_with({"a.svg"}), false);
    write_file(dir / "a.svg", svg);
    return reason(dir.path());
}

// A drawing the page's engine would expand or paint for ever is refused
// before it leaves the folder; the limits leave room for far richer drawings
// than the shipped ones.
TEST(SkinFiles, ADrawingThatWouldHoldThePageIsRefused) {
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
        R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)" +
        svg_with("<text>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</text>");
    const std::string blur = R"(<filter id="b"><feGaussianBlur stdDeviation="6"/></filter>)";
    struct Case {
        const char* what;
        std::string svg;
        std::string reason;  // "ok" or the start of the folder's reason
    };
    const std::vector<Case> cases = {
        {"entities", laughs, "a.svg: DOCTYPE ed ENTITY non ammessi"},
        {"a bare document type", R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd">)" + svg_with(""),
         "a.svg: DOCTYPE ed ENTITY non ammessi"},
        {"blurred paths", svg_with(blur + repeated(R"x(<path d="M0 0h9v9" filter="url(#b)"/>)x", 2000)),
         "a.svg: troppi elementi con un filtro (2000, al massimo 32)"},
        {"a style sheet blurring every path",
         svg_with(blur + "<style>path { filter: url(#b) }</style>" + repeated(R"(<path d="M0 0h9"/>)", 40)),
         "a.svg: troppi elementi con un filtro"},
        {"filter steps", svg_with(R"(<filter id="f">)" + repeated(R"(<feOffset dx="1"/>)", 33) + "</filter>"),
         "a.svg: troppi passi di filtro (33, al massimo 32)"},
        {"elements", svg_with(repeated("<circle r=\"1\"/>", 5000)), "a.svg: troppi elementi (5001"},
        {"a use of what holds a use",
         svg_with(R"(<g id="a"><circle r="1"/></g><g id="b"><use href="#a"/><use href="#a"/></g><use href="#b"/>)"),
         "a.svg: <use> di un elemento che contiene <use>"},
        {"a use of itself", svg_with(R"(<g id="a"><use href="#a"/></g>)"),
         "a.svg: <use> di un elemento che contiene <use>"},
        {"copies past the limit",
         svg_with(R"(<g id="g">)" + repeated("<circle r=\"1\"/>", 100) + "</g>" + repeated(R"(<use href="#g"/>)", 60)),
         "a.svg: troppi elementi"},
        {"within every limit",
         svg_with("<!-- <!DOCTYPE in a comment --><![CDATA[ <!ENTITY ]]>" + blur +
                  repeated(R"x(<path d="M0 0h9" filter="url(#b)"/>)x", 32) + R"(<g id="g">)" +
                  repeated("<circle r=\"1\"/>", 100) + "</g>" + repeated(R"(<use xlink:href="#g"/>)", 40) +
                  R"(<path style="fill: red" filter="none"/>)"),
         "ok"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string got = reason_for_drawing(c.svg);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
        ++n;
    }
    EXPECT_EQ(n, 10);
}

// A few filter steps whose parameters make each one cost minutes of
// painting: each passed the counts of elements and steps, and held the
// pet's page for good. Lengths count against the drawing's own side.
TEST(SkinFiles, AFilterWhoseParametersWouldHoldThePageIsRefused) {
    const auto filtered = [](const std::string& filter, const std::string& root = R"(viewBox="0 0 160 160")") {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + root + ">" + filter +
               R"x(<path d="M0 0h9v9" filter="url(#f)"/></svg>)x";
    };
    struct Case {
        const char* what;
        std::string svg;
        std::string reason;  // "ok" or the start of the folder's reason
    };
    const std::vector<Case> cases = {
        {"a large blur", filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="400"/></filter>)"),
         "a.svg: stdDeviation di feGaussianBlur troppo grande (400, al massimo 16)"},
        {"a large blur one way", filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="2,1e3"/></filter>)"),
         "a.svg: stdDeviation di feGaussianBlur troppo grande (1000"},
        {"a blur past what a number holds",
         filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="1e999"/></filter>)"),
         "a.svg: stdDeviation di feGaussianBlur troppo grande (inf"},
        {"a small blur of a tiny view box",
         filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>)", R"(viewBox="0 0 4 4")"),
         "a.svg: stdDeviation di feGaussianBlur troppo grande (2, al massimo 0.4)"},
        {"a blur in shares of the box",
         filtered(R"(<filter id="f" primitiveUnits="objectBoundingBox"><feGaussianBlur stdDeviation=".5"/></filter>)"),
         "a.svg: stdDeviation di feGaussianBlur troppo grande (0.5, al massimo 0.1)"},
        {"a large shadow", filtered(R"(<filter id="f"><feDropShadow dx="2" stdDeviation="90"/></filter>)"),
         "a.svg: stdDeviation di feDropShadow troppo grande (90"},
        {"many octaves", filtered(R"(<filter id="f"><feTurbulence baseFrequency=".9" numOctaves="40"/></filter>)"),
         "a.svg: numOctaves di feTurbulence troppo grande (40, al massimo 4)"},
        {"a large kernel",
         filtered(R"(<filter id="f"><feConvolveMatrix order="99" kernelMatrix="1"/></filter>)"),
         "a.svg: order di feConvolveMatrix troppo grande (99, al massimo 5)"},
        {"a long kernel", filtered(R"(<filter id="f"><feConvolveMatrix kernelMatrix=")" +
                                   repeated("1 ", 26) + R"("/></filter>)"),
         "a.svg: kernelMatrix di feConvolveMatrix troppo grande (26, al massimo 25)"},
        {"a large morphology", filtered(R"(<filter id="f"><feMorphology radius="5 300"/></filter>)"),
         "a.svg: radius di feMorphology troppo grande (300, al massimo 16)"},
        {"a region of ten boxes", filtered(R"(<filter id="f" width="1000%" height="1000%"><feOffset/></filter>)"),
         "a.svg: width di filter troppo grande (1000%, al massimo 300%)"},
        {"a region far out", filtered(R"(<filter id="f" x="-40" y="-40"><feOffset/></filter>)"),
         "a.svg: x di filter troppo grande (-40, al massimo 2)"},
        {"a region in the drawing's units",
         filtered(R"(<filter id="f" filterUnits="userSpaceOnUse" height="50cm"><feOffset/></filter>)"),
         "a.svg: height di filter troppo grande (50, al massimo 480)"},
        {"a fine filter resolution", filtered(R"(<filter id="f" filterRes="100000"><feOffset/></filter>)"),
         "a.svg: filterRes di filter troppo grande (100000, al massimo 1024)"},
        {"a blur in a style", svg_with(R"x(<path d="M0 0h9" style="fill:red; filter: blur(400px)"/>)x"),
         "a.svg: il raggio di blur troppo grande (400, al massimo 16)"},
        {"a shadow in a style sheet",
         svg_with(R"x(<style>path { filter: drop-shadow(red 2px 2px 2in) }</style><path d="M0 0h9"/>)x"),
         "a.svg: il raggio di drop-shadow troppo grande (2, al massimo 16)"},
        {"a blur in the filter attribute", svg_with(R"x(<path d="M0 0h9" filter="blur(1e3px)"/>)x"),
         "a.svg: il raggio di blur troppo grande (1000"},
        {"soft shadows, glows and grain within every bound",
         filtered(R"(<filter id="f" x="-50%" y="-50%" width="200%" height="200%">)"
                  R"(<feGaussianBlur stdDeviation="16 4"/><feDropShadow dx="3" dy="3" stdDeviation="2"/>)"
                  R"(<feTurbulence baseFrequency=".8" numOctaves="4"/><feMorphology radius="16"/>)"
                  R"(<feConvolveMatrix order="5" kernelMatrix=")" + repeated("1 ", 25) + R"("/></filter>)"
                  R"(<filter id="g" filterUnits="userSpaceOnUse" x="-320" width="480" height="100%"/>)"
                  R"x(<style>path { filter: drop-shadow(2px 2px 4px #0008) blur(1px) }</style>)x"),
         "ok"},
        {"bounds follow a large view box",
         filtered(R"(<filter id="f"><feGaussianBlur stdDeviation="1000"/></filter>)", R"(viewBox="0 0 16000 9000")"),
         "ok"},
    };
    for (const auto& c : cases) {
        const std::string got = reason_for_drawing(c.svg);
        EXPECT_EQ(got.substr(0, c.reason.size()), c.reason) << c.what << ": " << got;
    }
}

TEST(SkinFiles, AWholeSkinIsBoundedToo) {
    TempDir dir;
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) {
        const std::string name = "f" + std::to_string(i) + ".svg";
        files.push_back(name);
        write_file(dir / name, svg_with(repeated("<circle r=\"1\"/>", 400)));
    }
    make_skin(dir.path(), manifest_with(files), false);
    EXPECT_EQ(reason(dir.path()), "skin con troppi elementi (25664, al massimo 20000)");
}

TEST(SkinFiles, TheShippedSkinIsFarWithinWhatASkinMayCost) {
    const auto skin = pet::read_skin_folder(std::filesystem::path(NORVIK_TEST_SOURCE_DIR) / "skin");
    ASSERT_TRUE(skin) << skin.error();
    pet::SvgCost total;
    for (const auto& [name, text] : skin->files) {
        const auto cost = pet::measure_svg(text);
        ASSERT_TRUE(cost) << name;
        EXPECT_LE(cost->elements * 100, pet::kSvgMostElements) << name;
        total += *cost;
    }
    EXPECT_EQ(total.filter_primitives + total.filtered_elements, 0u);
}

// The program's deadline for the page's first drawing of a skin counts the
// time the pet's window is shown, from the moment the skin is handed over,
// and names the late skin's folder once.
TEST(FirstDrawing, TheDeadlineCountsShownTimeAndNamesTheLateSkinOnce) {
    using namespace std::chrono_literals;
    using Clock = pet::FirstDrawingDeadline::Clock;
    const Clock::time_point t0{};
    const fs::path installed = "/data/skin", shipped = "/share/skin";
    struct Tick {
        std::chrono::seconds at;
        bool shown;
    };
    struct Case {
        const char* what;
        std::vector<Tick> ticks;
        std::optional<std::chrono::seconds> late_at;  // the tick that names the folder
    };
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
    EXPECT_EQ(deadline.drawn(t0 + 21s), std::optional<Clock::duration>(21s));
    EXPECT_FALSE(deadline.drawn(t0 + 22s));
    EXPECT_FALSE(deadline.tick(t0 + 100s, true));
    EXPECT_FALSE(deadline.waiting());
    // A skin handed over anew (the page asked for the shipped one) starts
    // the count again, for that folder.
    deadline.served(installed, t0);
    EXPECT_FALSE(deadline.tick(t0 + 20s, true));
    deadline.served(shipped, t0 + 20s);
    EXPECT_FALSE(deadline.tick(t0 + 49s, true));
    EXPECT_EQ(deadline.tick(t0 + 50s, true), std::optional<fs::path>(shipped));
}

// After its first drawing the page is asked, while its window is shown, to
// answer every two seconds; one that leaves a question unanswered for ten
// seconds of the program's own time is stuck, and its skin's folder named
// once. A tick that comes late counts two seconds at most.
TEST(PageAnswers, APageThatStopsAnsweringWhileShownIsStuck) {
    using namespace std::chrono_literals;
    using Clock = pet::PageAnswers::Clock;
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
        std::size_t asked;  // questions asked by then
    };
    const auto every_half_second = [](std::chrono::milliseconds until, bool shown, bool answer) {
        std::vector<Tick> ticks;
        for (auto at = 500ms; at <= until; at += 500ms) ticks.push_back({at, shown, answer});
        return ticks;
    };
    auto answered_then_silent = every_half_second(6000ms, true, true);
    for (auto at = 6500ms; at <= 20000ms; at += 500ms) answered_then_silent.push_back({at});
    auto silent_while_hidden = every_half_second(3000ms, true, false);
    for (auto at = 3500ms; at <= 60000ms; at += 500ms) silent_while_hidden.push_back({at, false});
    const std::vector<Case> cases = {
        {"answering", every_half_second(60000ms, true, true), std::nullopt, 30},
        {"silent from the first question", every_half_second(20000ms, true, false), 12000ms, 1},
        {"silent after three answers", answered_then_silent, 18000ms, 4},
        {"hidden all along", every_half_second(60000ms, false, false), std::nullopt, 0},
        {"silent while hidden", silent_while_hidden, std::nullopt, 1},
        {"late ticks of a starved program", {{2000ms}, {40000ms}, {80000ms}, {81000ms}}, std::nullopt, 1},
        {"late ticks, then on time", {{2000ms}, {40000ms}, {80000ms}, {90000ms}, {100000ms}, {101000ms},
                                      {102000ms}, {103000ms}, {104000ms}},
         102000ms, 1},
    };
    for (const auto& c : cases) {
        pet::PageAnswers answers(10s);
        answers.drawn(installed, t0);
        std::optional<std::chrono::milliseconds> stuck_at;
        std::optional<std::uint64_t> out;
        std::size_t asked = 0;
        for (const auto& tick : c.ticks) {
            auto step = answers.tick(t0 + tick.at, tick.shown);
            if (step.ask) {
                out = step.ask;
                ++asked;
            }
            if (step.stuck) {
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
    const auto first = answers.tick(t0 + 2s, true).ask;
    ASSERT_TRUE(first);
    answers.stop();
    EXPECT_FALSE(answers.watching());
    EXPECT_FALSE(answers.tick(t0 + 60s, true).stuck);
    answers.drawn(installed, t0 + 60s);
    const auto second = answers.tick(t0 + 62s, true).ask;
    ASSERT_TRUE(second);
    answers.answered(*first, t0 + 63s);
    for (auto at = 63s; at < 72s; at += 1s) EXPECT_FALSE(answers.tick(t0 + at, true).stuck);
    EXPECT_EQ(answers.tick(t0 + 72s, true).stuck, std::optional<fs::path>(installed));
}

}  // namespace
}  // namespace norvik::test
