// The hardware report: its recommendation rules, the blocking rules of the
// model entries, the space a download needs, and the whole report as JSON.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/language.h"
#include "llm/hardware_report.h"
#include "llm/model_files.h"
#include "llm_test_support.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using platform::GpuInfo;

// Checks how the state of the computer becomes advice: which model to recommend, why an entry is
// blocked, how much space a download still needs, and how all of it looks in one report. The first
// tests call the rule functions directly with tables of values placed on both sides of each limit.
// ReportTest then builds whole reports from a ModelContext whose probes answer from the fixture's
// fields, so a test sets a field, builds a report and reads the result. Settings, the runtime's
// card failure flag and the last download error are shared state the report takes in as well.
constexpr std::uint64_t GiB = 1ULL << 30;

// The first matching rule wins, and several rows would match a later rule too. No readable memory
// beats a good card (1), too little memory beats the portable version (2), the portable version
// beats 32 GB (3), and a card turned off beats a missing one (5 before 6). The limits are exact:
// 5905580032 bytes is 5.5 GiB, 15569256448 is 14.5 GiB, and a card needs 7346395552 bytes; one
// byte less falls to the other rule.
TEST(Recommendation, FollowsTheRulesInOrder) {
    // The spaces around the name must be gone from the sentence, which says "GeForce RTX 4060 con
    // 8 GB".
    const GpuInfo card8{"  GeForce RTX 4060 ", 8 * GiB, false};
    const GpuInfo card6{"Radeon", 6 * GiB, false};
    // A name of spaces alone counts as no name, so the sentence goes straight from "scheda video"
    // to its size.
    const GpuInfo unnamed{"   ", 8 * GiB, false};
    // The last field marks memory shared with the processor; such an adapter takes rule 8, whose
    // sentence does not give its 12 GB.
    const GpuInfo shared{"Apple-like iGPU", 12 * GiB, true};
    const struct {
        std::uint64_t total;
        std::optional<GpuInfo> gpu;
        bool gpu_off;
        bool portable;
        int rule;
        std::optional<std::string_view> model;
        // Null where a row is there only for its limit and the sentence is not compared.
        const char* reason_it;
    } cases[] = {
        {0, card8, false, false, 1, "ministral-3b",
         "Non riesco a leggere la memoria di questo computer: per prudenza consiglio Ministral 3 3B, che va bene "
         "ovunque."},
        {4 * GiB, card8, false, true, 2, std::nullopt,
         "Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino "
         "resta spento."},
        {5905580031ULL, std::nullopt, false, false, 2, std::nullopt,
         "Questo computer ha 5,5 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino "
         "resta spento."},
        {32 * GiB, std::nullopt, false, true, 3, "ministral-3b",
         "Nella versione portatile parto da Ministral 3 3B, che gira bene su quasi tutti i computer. Ministral 3 8B "
         "si può scegliere a mano."},
        {5905580032ULL, card8, false, false, 4, "ministral-3b",
         "Con 5,5 GB di memoria il modello giusto è Ministral 3 3B: Ministral 3 8B ne vuole almeno 16 GB."},
        {15569256447ULL, card8, false, false, 4, "ministral-3b",
         "Con 14,5 GB di memoria il modello giusto è Ministral 3 3B: Ministral 3 8B ne vuole almeno 16 GB."},
        {16 * GiB, std::nullopt, true, false, 5, "ministral-3b",
         "16 GB di memoria, ma la scheda video non ha funzionato con il modello (o è spenta in config.json): sul solo "
         "processore Ministral 3 8B sarebbe troppo lento. Consiglio Ministral 3 3B."},
        {16 * GiB, std::nullopt, false, false, 6, "ministral-3b",
         "16 GB di memoria ma nessuna scheda video adatta: sul solo processore Ministral 3 8B sarebbe troppo lento. "
         "Consiglio Ministral 3 3B."},
        {16 * GiB, card6, false, false, 7, "ministral-3b",
         "16 GB di memoria, ma la scheda video Radeon ha 6 GB: per Ministral 3 8B ne servono almeno 6,8 GB. "
         "Consiglio Ministral 3 3B."},
        {16 * GiB, GpuInfo{"X", 7346395551ULL, false}, false, false, 7, "ministral-3b", nullptr},
        {16 * GiB, shared, false, false, 8, "ministral-8b",
         "16 GB di memoria condivisa con la grafica Apple-like iGPU: questo computer regge Ministral 3 8B, il modello "
         "più capace."},
        {16 * GiB, card8, false, false, 9, "ministral-8b",
         "16 GB di memoria e la scheda video GeForce RTX 4060 con 8 GB: questo computer regge Ministral 3 8B, il "
         "modello più capace."},
        {16 * GiB, unnamed, false, false, 9, "ministral-8b",
         "16 GB di memoria e la scheda video con 8 GB: questo computer regge Ministral 3 8B, il modello più capace."},
        {15569256448ULL, GpuInfo{"X", 7346395552ULL, false}, false, false, 9, "ministral-8b", nullptr},
    };
    LanguageOverride it(Language::it);
    for (const auto& c : cases) {
        const auto rec = recommend_model(c.total, c.gpu, c.gpu_off, c.portable);
        SCOPED_TRACE(testing::Message() << "total " << c.total << ", rule " << c.rule);
        EXPECT_EQ(rec.rule, c.rule);
        // Rule 2 recommends no model, so the id is read only when there is one.
        EXPECT_EQ(rec.model ? std::optional<std::string_view>(rec.model->id) : std::nullopt, c.model);
        if (c.reason_it) {
            EXPECT_EQ(rec.reason, c.reason_it);
        }
    }
}

TEST(Recommendation, SpeaksEnglishWithADecimalPoint) {
    LanguageOverride en(Language::en);
    // The same machine as the Radeon row above, so rule 7 again; only the language and the decimal
    // sign differ.
    const auto rec = recommend_model(16 * GiB, GpuInfo{"Radeon", 6 * GiB, false}, false, false);
    EXPECT_EQ(rec.reason,
              "16 GB of memory, but the graphics card Radeon has 6 GB: Ministral 3 8B needs at least 6.8 GB. I "
              "recommend Ministral 3 3B.");
}

// Two reasons can block an entry: a FAT32 folder for a file over 4 GB, and less than 14.5 GiB of
// memory for the large model. The sentence rounds that up to "16 GB", yet 15569256448 bytes pass
// and one byte less does not. A total of 0 means unreadable memory and blocks nothing, and the
// small model passes on both counts even with 4 GB on vfat.
TEST(ModelEntryRules, BlockForFat32AndForMemory) {
    LanguageOverride it(Language::it);
    const struct {
        const ModelInfo* model;
        // Compared without surrounding spaces, and "vfat" counts as FAT32 while "exfat" does not;
        // an empty optional blocks nothing.
        std::optional<std::string> fs;
        std::uint64_t total;
        std::optional<std::string> blocked;
    } cases[] = {
        {&kLargeModel, std::string(" FAT32 "), 32 * GiB,
         "La cartella dei modelli è su un disco FAT32, che non contiene file oltre i 4 GB: per Ministral 3 8B serve un "
         "disco in exFAT o NTFS."},
        {&kLargeModel, std::string("vfat"), 32 * GiB, std::nullopt},  // filled below
        {&kSmallModel, std::string("vfat"), 4 * GiB, std::nullopt},
        {&kLargeModel, std::string("exfat"), 32 * GiB, std::nullopt},
        {&kLargeModel, std::nullopt, 15569256447ULL, "Servono almeno 16 GB di memoria (qui 14,5 GB)."},
        {&kLargeModel, std::nullopt, 4 * GiB, "Servono almeno 16 GB di memoria (qui 4 GB)."},
        {&kLargeModel, std::nullopt, 8 * GiB, "Servono almeno 16 GB di memoria (qui 8 GB)."},
        {&kLargeModel, std::nullopt, 15569256448ULL, std::nullopt},
        {&kLargeModel, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto blocked = model_blocked_reason(*c.model, c.fs, c.total);
        // The table holds no sentence for this row, so it is checked by its beginning; compared
        // with the table's empty value it would fail.
        if (c.fs && *c.fs == "vfat" && c.model == &kLargeModel) {
            EXPECT_TRUE(blocked && blocked->starts_with("La cartella dei modelli è su un disco FAT32"));
        } else {
            EXPECT_EQ(blocked, c.blocked) << c.model->id << " " << c.total;
        }
    }
}

// The space needed is the model's size plus a margin, less what can be resumed. Resumable bytes
// are the smaller of the number in the marker and the real length of the partial file, so neither
// a marker ahead of the data nor data not yet confirmed by the marker is counted.
TEST(ModelEntryRules, NeededSpaceTrustsOnlyTheSmallerOfMarkerAndFile) {
    test::TempDir dir;
    const ModelConfig large = model_config_from_catalogue(kLargeModel);
    const fs::path part = dir / (std::string(kLargeModel.file_name) + ".part");
    const fs::path marker = dir / (std::string(kLargeModel.file_name) + ".part.ok");
    // The margin is 200 MiB, 200 x 1024 x 1024 bytes.
    const std::uint64_t full = kLargeModel.size + 209715200ULL;
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), full);

    test::write_file(part, std::string(1000, 'x'));
    test::write_file(marker, "600");
    // The file has 1000 bytes but the marker confirms 600, so 600 are taken off.
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), full - 600);
    test::write_file(marker, "5000");
    // Now the marker claims 5000 and the file holds 1000, so the file is the limit.
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), full - 1000);
    test::write_file(marker, "600abc");
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), full) << "digits then letters count as 0";
    test::write_file(marker, " +600\n");
    // Space around the number and a plus sign are accepted, unlike letters after it.
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), full - 600);

    const int fd = ::open((dir / std::string(kLargeModel.file_name)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Gives the file its full length without writing gigabytes. The partial file and its marker
    // are still in the folder, so the next check also shows that a complete model outweighs them.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kLargeModel.size)), 0);
    ::close(fd);
    EXPECT_EQ(needed_download_space(kLargeModel, dir.path()), 0u);
    (void)large;
}

// The times are handed in, so nothing waits. Over the window of 3 seconds 30,000,000 bytes
// arrived, which makes 10,000,000 a second; the remaining 3,000,000,000 then take 300 seconds.
// Before 3 seconds have passed both values stay empty, since so short a window would give a jumpy
// figure.
TEST(DownloadView, ShowsSpeedAndTimeLeftAfterThreeSeconds) {
    DownloadState state;
    // The state names a download by its digest, and the view turns that into the catalogue id.
    state.id = std::string(kLargeModel.sha256);
    state.total = 3'030'000'000ULL;
    const auto t0 = std::chrono::steady_clock::now();
    state.window_start = std::pair{t0, 0ULL};
    state.done = 30'000'000;
    auto early = make_progress_view(state, t0 + std::chrono::seconds(2));
    EXPECT_EQ(early.id, "ministral-8b");
    EXPECT_FALSE(early.speed_bps);
    EXPECT_FALSE(early.eta_secs);
    auto view = make_progress_view(state, t0 + std::chrono::seconds(3));
    EXPECT_EQ(view.speed_bps, 10'000'000u);
    EXPECT_EQ(view.eta_secs, 300u);
    state.retrying = true;
    // Five seconds would be enough for a speed, but while a retry is under way none is shown.
    EXPECT_FALSE(make_progress_view(state, t0 + std::chrono::seconds(5)).speed_bps);
    state.retrying = false;
    // Spaces around the digest do not prevent the match; a digest outside the catalogue becomes
    // "personalizzato".
    state.id = "  " + std::string(kSmallModel.sha256) + " ";
    EXPECT_EQ(make_progress_view(state, t0).id, "ministral-3b");
    state.id = std::string(64, 'a');
    EXPECT_EQ(make_progress_view(state, t0).id, "personalizzato");
}

// The whole report built with a pretend machine.
class ReportTest : public ::testing::Test {
protected:
    // The probes capture the fixture and read its fields at each call, so a test may change
    // total_, gpu_ or file_system_ after construction and the next report follows. The models
    // folder is named here but not created.
    ReportTest()
        : settings_(dir_ / "config.json", Config{}),
          llm_(rt_, LlmRuntimeOptions{}),
          ctx_{rt_, settings_access_over(settings_), llm_, downloads_, dir_ / "models", 16 * GiB, false, {}, {}} {
        ctx_.probes.probe_memory = [this](bool gpu) {
            // Half of the total is reported as available: 16 GiB gives the 8589934592 bytes
            // expected in the JSON.
            platform::MemoryInfo m{total_, total_ / 2, std::nullopt};
            if (gpu) m.gpu = gpu_;
            // Remembers whether the card was asked for, which is how the portable test sees that
            // the probe was spared.
            probed_gpu_ = gpu;
            return m;
        };
        ctx_.probes.volume_file_system = [this](const fs::path& p) {
            queried_ = p;
            return file_system_;
        };
        ctx_.probes.free_disk_space = [](const fs::path&) -> std::expected<std::uint64_t, IoError> {
            return std::unexpected(IoError::from_errno(EIO));
        };
    }

    // Members are built in this order, and ctx_ takes several of those above it, so it has to stay
    // below them.
    test::TempDir dir_;
    Runtime rt_{1, 2};
    SettingsStore settings_;
    LlmRuntime llm_;
    ModelDownloads downloads_;
    ModelContext ctx_;
    std::uint64_t total_ = 16 * GiB;
    std::optional<GpuInfo> gpu_ = GpuInfo{"GeForce", 8 * GiB, false};
    std::optional<std::string> file_system_ = "ext4";
    // Empty until the memory probe has run, so a probe that never ran is not mistaken for one
    // without the card.
    std::optional<bool> probed_gpu_;
    fs::path queried_;
};

TEST_F(ReportTest, RecommendsTheLargeModelOnAStrongMachineAndWritesEveryKey) {
    LanguageOverride it(Language::it);
    // Goes through the asynchronous entry point on the runtime; the other tests call
    // build_hardware_report directly.
    const auto report = test::run_task(rt_, read_hardware(ctx_));
    ASSERT_TRUE(report);
    EXPECT_EQ(queried_, dir_.path()) << "a missing models folder is asked about through its parent";
    // 16 GiB and a separate card of 8 GiB meet rule 9.
    EXPECT_EQ(report->recommended, "ministral-8b");
    EXPECT_FALSE(report->gpu_off);
    EXPECT_FALSE(report->free_space) << "unreadable free space is null";
    ASSERT_EQ(report->models.size(), 2u);
    // The default Config uses the small model, so the active entry and the recommended one differ
    // here.
    EXPECT_TRUE(report->models[0].active);
    EXPECT_FALSE(report->models[1].active);
    EXPECT_TRUE(report->models[1].recommended);
    EXPECT_FALSE(report->models[1].blocked);
    EXPECT_FALSE(report->custom_model);

    const auto j = to_json(*report);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // The comparison includes the order of the keys, which is not alphabetical, so to_json has to
    // keep them as they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"mem", "gpu_off", "portable", "file_system", "free_space", "models",
                                              "recommended", "reason", "low_ram", "allow_low_ram", "custom_model",
                                              "download"}));
    EXPECT_EQ(j["mem"].dump(),
              R"({"total_ram":17179869184,"available_ram":8589934592,"gpu":{"name":"GeForce","vram":8589934592,"unified":false}})");
    // Nothing is downloaded yet, so needed_space is 2147023008 + 209715200 = 2356738208. Absent
    // values are written as null instead of being left out.
    EXPECT_EQ(j["models"][0].dump(),
              R"({"id":"ministral-3b","label":"Ministral 3 3B","size":2147023008,"license":"Apache-2.0","present":false,"active":true,"recommended":false,"blocked":null,"partial":0,"needed_space":2356738208,"last_error":null})");
    EXPECT_TRUE(j["download"].is_null());
    EXPECT_TRUE(j["free_space"].is_null());
}

TEST_F(ReportTest, AFailedCardKeepsTheAdapterButRecommendsTheSmallModel) {
    // The failure remembered in the settings. The adapter is still reported, so the user can see
    // which card it is, while the recommendation falls back through rule 5.
    settings_.change_in_memory([](Config& c) { c.llm.gpu_failed = true; });
    const auto report = build_hardware_report(ctx_);
    EXPECT_TRUE(report.gpu_off);
    EXPECT_TRUE(report.mem.gpu.has_value());
    EXPECT_EQ(report.recommended, "ministral-3b");

    settings_.change_in_memory([](Config& c) { c.llm.gpu_failed = false; });
    // The settings flag was just cleared, so only the runtime's own flag can turn the card off
    // here.
    llm_.gpu_failed.store(true);
    EXPECT_TRUE(build_hardware_report(ctx_).gpu_off) << "a failure of this run counts too";
    llm_.gpu_failed.store(false);
    gpu_.reset();
    settings_.change_in_memory([](Config& c) { c.llm.gpu = GpuMode::off; });
    EXPECT_FALSE(build_hardware_report(ctx_).gpu_off) << "no adapter, nothing to turn off";
}

TEST_F(ReportTest, PortableRunsDoNotProbeTheCard) {
    ctx_.portable = true;
    // Memory for the large model, so the small one below can only come from the portable rule.
    total_ = 32 * GiB;
    const auto report = build_hardware_report(ctx_);
    EXPECT_EQ(probed_gpu_, false);
    EXPECT_FALSE(report.mem.gpu);
    EXPECT_FALSE(report.gpu_off);
    EXPECT_TRUE(report.portable);
    EXPECT_EQ(report.recommended, "ministral-3b");
}

TEST_F(ReportTest, LowMemoryAndFat32ShowInTheEntries) {
    LanguageOverride it(Language::it);
    total_ = 4 * GiB;
    file_system_ = "FAT32";
    const auto report = build_hardware_report(ctx_);
    EXPECT_TRUE(report.low_ram);
    EXPECT_FALSE(report.recommended);
    EXPECT_FALSE(report.models[0].blocked);
    // 4 GiB is also too little memory for this model; when both reasons hold, the FAT32 one is
    // shown.
    EXPECT_TRUE(report.models[1].blocked->starts_with("La cartella dei modelli è su un disco FAT32"));
    // Zero means the memory could not be read, which is not the same as having little.
    total_ = 0;
    EXPECT_FALSE(build_hardware_report(ctx_).low_ram);
}

TEST_F(ReportTest, ACustomModelAndTheLastFailureShowAsSuch) {
    // A digest that matches no catalogue entry, so neither entry is active and the model counts as
    // custom.
    settings_.change_in_memory([](Config& c) { c.model.sha256 = std::string(64, 'b'); });
    {
        std::lock_guard lock(downloads_.error_mutex);
        // Ten characters of the right digest: a prefix must not be enough to put the error on an
        // entry.
        downloads_.last_error = std::pair{std::string(kLargeModel.sha256).substr(0, 10) + "", "x"};
    }
    auto report = build_hardware_report(ctx_);
    EXPECT_TRUE(report.custom_model);
    EXPECT_FALSE(report.models[0].active || report.models[1].active);
    EXPECT_FALSE(report.models[1].last_error) << "only a matching digest names the entry";
    {
        std::lock_guard lock(downloads_.error_mutex);
        std::string upper(kLargeModel.sha256);
        // Digests are matched without regard to case. The cast to unsigned char is needed because
        // toupper is undefined for negative values.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        downloads_.last_error = std::pair{upper, std::string("rotto")};
    }
    report = build_hardware_report(ctx_);
    EXPECT_EQ(report.models[1].last_error, "rotto");
    EXPECT_FALSE(report.models[0].last_error);
}

// The download of the model in use failed (offline), then its file came
// (downloaded later, or put there by hand): the failure is over, for the
// settings and the welcome alike, and stays over.
TEST_F(ReportTest, AFailureEndsOnceTheModelsFileIsInPlace) {
    {
        std::lock_guard lock(downloads_.error_mutex);
        downloads_.last_error = std::pair{std::string(kSmallModel.sha256), std::string("Non c'è connessione")};
    }
    EXPECT_EQ(build_hardware_report(ctx_).models[0].last_error, "Non c'è connessione") << "the file is still missing";
    fs::create_directories(ctx_.models_dir);
    // An empty file stretched to the right length is enough to count as present, though its bytes
    // are zeros and would not match the digest.
    const int fd = ::open((ctx_.models_dir / std::string(kSmallModel.file_name)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSmallModel.size)), 0);  // sparse
    ::close(fd);
    const auto report = build_hardware_report(ctx_);
    EXPECT_TRUE(report.models[0].present);
    EXPECT_TRUE(report.models[0].active);
    EXPECT_FALSE(report.models[0].last_error);
    // Taken only after the report is built, because building it reads this record and clears it.
    std::lock_guard lock(downloads_.error_mutex);
    EXPECT_FALSE(downloads_.last_error);
}

}  // namespace
}  // namespace norvik
