#include <fstream>

#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "app/model/run_model.h"
#include "core/language.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t GiB = 1ULL << 30;

// A given digest replaces only the catalogue's sha256: name, size and context stay those of `m`,
// so a test can vary the digest alone.
Config with_model(const ModelInfo& m, std::string digest = {}) {
    Config c;
    c.model = model_config_from_catalogue(m);
    if (!digest.empty()) c.model.sha256 = digest;
    c.llm.ctx_size = m.ctx_size;
    return c;
}

// The file gets the catalogue's size but no model content, so presence here can't rest on a
// matching digest. It must be created first, because resize_file fails on a missing path.
void place_small_model(const fs::path& models) {
    fs::create_directories(models);
    std::ofstream(models / kSmallModel.file_name).close();
    fs::resize_file(models / kSmallModel.file_name, kSmallModel.size);
}

TEST(ChooseRunModel, LargeModelOnSmallMachine) {
    LanguageOverride italian(Language::it);
    struct Case {
        const char* name;
        std::uint64_t total;
        bool small_present;
        const ModelInfo* expected;
        std::uint32_t ctx;
        const char* notice;  // empty: none
    };
    // Below the large model's minimum the small one takes over only if its file is there, and the
    // context drops with it from 8192 to 4096; without the file the large one stays, with a
    // warning. The minimum itself is enough, and a total of 0 counts as unknown, not as too
    // little.
    const Case cases[] = {
        {"8 GiB with the small file", 8 * GiB, true, &kSmallModel, 4096,
         "Questo computer ha 8 GB di memoria: per oggi uso Ministral 3 3B."},
        {"8 GiB without it", 8 * GiB, false, &kLargeModel, 8192,
         "Questo computer ha poca memoria per il mio cervello grande: sarò lenta. Puoi scegliere quello piccolo "
         "nelle Impostazioni, Modello."},
        {"16 GiB", 16 * GiB, true, &kLargeModel, 8192, ""},
        {"exactly the minimum", kLargeModel.min_ram, true, &kLargeModel, 8192, ""},
        {"no memory figure", 0, true, &kLargeModel, 8192, ""},
    };
    for (const auto& c : cases) {
        test::TempDir t;
        if (c.small_present) place_small_model(t / "models");
        const auto run = choose_run_model(with_model(kLargeModel), t / "models", {c.total, c.total / 2, {}});
        EXPECT_EQ(run.model, model_config_from_catalogue(*c.expected)) << c.name;
        EXPECT_EQ(run.ctx_size, c.ctx) << c.name;
        EXPECT_EQ(run.notice.value_or(""), c.notice) << c.name;
    }
}

TEST(ChooseRunModel, DigestIsRecognisedWhateverItsCaseAndSpaces) {
    test::TempDir t;
    place_small_model(t / "models");
    std::string shouted = " " + std::string(kLargeModel.sha256) + "\t";
    // The cast to unsigned char matters: toupper is undefined for negative char values.
    for (auto& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // With 8 GiB and the small file present, the switch to the small model is the sign that the
    // digest was recognised as the large one's.
    const auto run = choose_run_model(with_model(kLargeModel, shouted), t / "models", {8 * GiB, GiB, {}});
    EXPECT_EQ(run.model.file_name, kSmallModel.file_name);
}

// Even with 2 GiB, a model other than the catalogue's large one is kept with its own context and
// no notice. The digest "00" is what makes `custom` a different model, though its size is still
// the large one's.
TEST(ChooseRunModel, SmallOrCustomModelIsUsedAsSet) {
    test::TempDir t;
    Config custom = with_model(kLargeModel, "00");
    custom.model.file_name = "mio.gguf";
    custom.llm.ctx_size = 2048;
    for (const Config& c : {with_model(kSmallModel), custom}) {
        const auto run = choose_run_model(c, t / "models", {2 * GiB, GiB, {}});
        EXPECT_EQ(run.model, c.model);
        EXPECT_EQ(run.ctx_size, c.llm.ctx_size);
        EXPECT_FALSE(run.notice);
    }
}

TEST(ChooseRunModel, LogsTheMemoryLineAndTheChoice) {
    test::LogCapture logs({"norvik_lib"});
    test::TempDir t;
    place_small_model(t / "models");
    LanguageOverride english(Language::en);
    // 7.86 GiB must appear as 7.9, while the total has no decimals; the quotes in the GPU name
    // must come out escaped. The log lines stay Italian under the English override.
    platform::MemoryInfo memory{8 * GiB, static_cast<std::uint64_t>(7.86 * GiB), platform::GpuInfo{"Intel \"Iris\"", 1024, true}};
    choose_run_model(with_model(kLargeModel), t / "models", memory);
    EXPECT_TRUE(logs.contains(
        "memoria: 8 GB totali, 7.9 GB libera, GPU Some(GpuInfo { name: \"Intel \\\"Iris\\\"\", vram: 1024, unified: true })"));
    EXPECT_TRUE(logs.contains("modello di questa sessione: ministral-3b (quello scelto non sta in 8 GB di RAM)"));
    EXPECT_EQ(gpu_debug_text(std::nullopt), "None");
}

// In demo mode the pid file goes to the parent of the data folder: /d/demo/data gives
// /d/demo/llama-server.pid. The model comes from models_dir, which need not lie under data_dir.
TEST(ModelServerPaths, DemoPidFileLiesBesideTheDataFolder) {
    AppPaths p;
    p.data_dir = "/d/demo/data";
    p.resource_dir = "/opt/norvik";
    p.models_dir = "/home/u/.local/share/com.quarnet.norvik/models";
    p.libraries_dir = "/opt/norvik";
    const auto normal = model_server_paths(p, model_config_from_catalogue(kSmallModel), false);
    const auto demo = model_server_paths(p, model_config_from_catalogue(kSmallModel), true);
    EXPECT_EQ(normal.pid_file, fs::path("/d/demo/data/llama-server.pid"));
    EXPECT_EQ(demo.pid_file, fs::path("/d/demo/llama-server.pid"));
    EXPECT_EQ(normal.server, fs::path("/opt/norvik/llama-server"));
    EXPECT_EQ(normal.model, p.models_dir / kSmallModel.file_name);
    EXPECT_EQ(normal.log, fs::path("/d/demo/data/logs/llama-server.log"));
}

// The shared files beside the program in a build or portable folder, and in
// share/norvik when the program is installed under lib/norvik.
TEST(SharedFiles, BesideTheProgramOrInTheInstalledShareFolder) {
    test::TempDir dir;
    const auto skin = [](const fs::path& at) {
        fs::create_directories(at / "skin");
        test::write_file(at / "skin/manifest.json", "{}");
    };
    const fs::path build = dir / "build/src/app";
    skin(build);
    EXPECT_EQ(shared_files_dir(build), build);

    const fs::path prefix = dir / "usr";
    // The program's folder is left without a skin, so the answer has to come from share/norvik
    // under the same prefix.
    fs::create_directories(prefix / "lib/norvik");
    skin(prefix / "share/norvik");
    EXPECT_EQ(shared_files_dir(prefix / "lib/norvik"), prefix / "share/norvik");

    // A copy of the program alone anywhere: its own folder, where nothing is found.
    fs::create_directories(dir / "elsewhere/bin");
    EXPECT_EQ(shared_files_dir(dir / "elsewhere/bin"), dir / "elsewhere/bin");
}

}  // namespace
}  // namespace norvik::app
