// Reading a skin folder for the pet page and installing the shipped skin
// into the data folder, on fixture folders.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/language.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_install.h"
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

TEST(SkinFiles, NamesAreOnePlainComponentEndingInSvg) {
    for (const char* good : {"a.svg", "A.SVG", "body-1_x.Svg", "..svg"}) EXPECT_TRUE(pet::plain_svg_name(good)) << good;
    for (const char* bad : {"sub/a.svg", "..\\a.svg", "C:a.svg", "a.png", ".svg.png", "", ".", "..", "/a.svg",
                            "a\\b.svg"}) {
        EXPECT_FALSE(pet::plain_svg_name(bad)) << bad;
    }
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

    // A missing shipped manifest is logged and changes nothing.
    fs::remove(shipped / "manifest.json");
    LogCapture log({"norvik_lib"});
    pet::install_skin(shipped, installed);
    EXPECT_TRUE(log.contains("installazione skin"));
    EXPECT_EQ(pet::skin_manifest_version(installed), nlohmann::json("3"));
}

}  // namespace
}  // namespace norvik::test
