// The first start's welcome, the one-time model proposal of later starts and
// the welcome's end, with the question window and the pet recorded.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "core/language.h"
#include "first_run/first_run.h"
#include "llm/download/download_task.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::uint64_t GiB = 1024ULL * 1024 * 1024;

// Leaving out `vram` gives a machine with no adapter at all, which is not the same as an adapter
// with zero memory.
platform::MemoryInfo figures(std::uint64_t ram, std::optional<std::uint64_t> vram = std::nullopt) {
    platform::MemoryInfo m{ram, ram / 2, std::nullopt};
    if (vram) m.gpu = platform::GpuInfo{"scheda", *vram, false};
    return m;
}

// Pairs of cases one byte apart pin the thresholds: 5905580032 bytes of RAM (5.5 GiB) for having a
// model at all, 15569256448 (14.5 GiB) and 7346395552 bytes of adapter memory for the large one. A
// RAM figure of 0 does not count as too little: it gives the small model, even beside a 16 GiB
// adapter.
TEST(RecommendedModel, RulesInOrder) {
    struct Case {
        platform::MemoryInfo mem;
        bool portable;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {figures(0, 16 * GiB), false, "ministral-3b"},
        {figures(5905580031ULL), false, std::nullopt},
        {figures(32 * GiB, 8 * GiB), true, "ministral-3b"},
        {figures(15569256447ULL, 8 * GiB), false, "ministral-3b"},
        {figures(15569256448ULL, 8 * GiB), false, "ministral-8b"},
        {figures(32 * GiB), false, "ministral-3b"},
        {figures(32 * GiB, 7346395552ULL), false, "ministral-8b"},
        {figures(32 * GiB, 7346395551ULL), false, "ministral-3b"},
    };
    for (const auto& c : cases) {
        const auto rec = recommended_model(c.mem, c.portable);
        EXPECT_EQ(rec ? std::optional<std::string>(std::string(rec->id)) : std::nullopt, c.expected)
            << c.mem.total_ram << " " << (c.mem.gpu ? c.mem.gpu->vram : 0);
    }
    // In portable mode the copy loses its adapter but keeps its RAM, which is why the 32 GiB and 8
    // GiB portable case above ends at the small model.
    const auto without = clone_model_choice(figures(32 * GiB, 8 * GiB), true);
    EXPECT_FALSE(without.gpu);
    EXPECT_EQ(without.total_ram, 32 * GiB);
    EXPECT_TRUE(clone_model_choice(figures(32 * GiB, 8 * GiB), false).gpu);
}

// The digest in the settings identifies the model. One that matches no catalogue entry, like 64
// times 'a', means a model of the user's own.
TEST(CurrentCatalogueModel, DigestIgnoringCaseAndBlanks) {
    Config c;
    std::string upper(kLargeModel.sha256);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.model.sha256 = "  " + upper + " ";
    ASSERT_TRUE(current_catalogue_model(c));
    EXPECT_EQ(current_catalogue_model(c)->id, kLargeModel.id);
    c.model.sha256 = std::string(64, 'a');
    EXPECT_FALSE(current_catalogue_model(c));
}

// Runs the first-run code against a real runtime, settings store and download list, with the
// windows and the pet replaced by callbacks that write one line each into `calls`. The prefix of a
// line tells who spoke: "ask " is the question window, "say " the pet, "model says " the model's
// download.
class FirstRun : public ::testing::Test {
protected:
    FirstRun()
        : settings(dir / "config.json", Config{}),
          llm(rt, options()),
          model{rt, settings_access_over(settings), llm, downloads, dir / "models", 32 * GiB, false, {}, {}},
          ctx{model, figures(32 * GiB, 8 * GiB), {}} {
        // Set for each test, because some switch to English and the expected texts are Italian by
        // default. The proxy variables below point at a local port, so a transfer that honours
        // them does not reach the network.
        set_ui_language(Language::it);
        ::setenv("https_proxy", "http://127.0.0.1:1", 1);
        ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
        fs::create_directories(model.models_dir);
        // Five waits of 20 ms: a download that uses up its retries spends only 100 ms waiting.
        model.retry_delays = {20ms, 20ms, 20ms, 20ms, 20ms};
        SettingsNeighbours n;
        // The attempt is noted before the result is chosen, so a welcome that fails to open is
        // recorded too. The coroutine reaches `this` through its closure, so the stored callback
        // must outlive the awaitable it returned.
        n.open_welcome_window = [this]() -> asio::awaitable<std::expected<void, std::string>> {
            note("welcome");
            if (welcome_fails) co_return std::unexpected(std::string("nessuna finestra"));
            co_return std::expected<void, std::string>{};
        };
        n.close_welcome_window = [this]() -> std::expected<void, std::string> {
            note("close welcome");
            return {};
        };
        n.ask_question = [this](AskQuestion q) -> asio::awaitable<AskAnswer> {
            note("ask " + q.text);
            co_return reply;
        };
        n.pet_play_for = [this](PetReaction r, std::uint32_t ms) {
            note(std::string(r == PetReaction::happy ? "happy " : "confused ") + std::to_string(ms));
        };
        // note() takes and releases the mutex itself. It has to run before the lock below, since
        // locking a std::mutex twice on one thread is undefined and would usually hang.
        n.pet_notify = [this](const std::string& t, PetMood mood, std::optional<std::uint32_t> ms) {
            note("say " + t);
            std::lock_guard lock(mutex);
            said_how.emplace_back(mood, ms);
        };
        // Both ways of speaking share one recorder, so the tests can't tell say from notify.
        n.pet_say = n.pet_notify;
        n.pet_sound = [this](PetSoundName s) { note(s == PetSoundName::error ? "sound error" : "sound"); };
        ctx.neighbours = n.with_fallbacks();
        // The separate prefix lets tests set aside what a background download says at a moment
        // they don't control.
        const auto record = [this](const std::string& text, LlmServices::Mood, std::optional<std::uint32_t>,
                                   std::optional<double>) { note("model says " + text); };
        model.services.pet_say = record;
        model.services.pet_notify = record;
    }
    // Downloads end first, while the runtime can still run the joins; then the runtime stops. Both
    // must happen before the members go, because the callbacks use `mutex` and `calls`, which are
    // destroyed before `model` and `rt`.
    ~FirstRun() override {
        end_downloads(model);
        rt.shutdown();
    }
    // Stops the downloads started with `m` and waits for them: they work
    // with `m` until they end, so it must not go before.
    void end_downloads(ModelContext& m) {
        // The predicate accepts whatever download is current. The abort comes before the joins,
        // which would otherwise wait for a download nobody has told to stop.
        downloads.abort_current_if([](const DownloadState&) { return true; });
        for (const ModelInfo* info : kModelCatalogue) {
            asio::co_spawn(rt.executor(), join_cancelled_downloads(m, std::string(info->file_name)), asio::use_future).get();
        }
    }
    // Called from the constructor's initializer list, before `llm` exists: it may use only members
    // declared earlier, such as `dir`.
    LlmRuntimeOptions options() {
        LlmRuntimeOptions o;
        o.model_path = dir / "models" / std::string(kSmallModel.file_name);
        o.pid_path = dir / "llama-server.pid";
        return o;
    }
    void note(std::string s) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so a test can go through it while a download still adds
    // lines.
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool download_running() {
        std::lock_guard lock(downloads.mutex);
        return downloads.current.has_value();
    }
    // Blocks the test thread until the task ends on the runtime, and rethrows what the task threw.
    // Called from a runtime thread it could wait for itself.
    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
    }

    // The order of these members matters: each is built from those above it, and destruction runs
    // the other way.
    test::TempDir dir{"norvik-first-run"};
    Runtime rt{2, 4};
    SettingsStore settings;
    LlmRuntime llm;
    ModelDownloads downloads;
    ModelContext model;
    FirstRunContext ctx;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::pair<PetMood, std::optional<std::uint32_t>>> said_how;
    bool welcome_fails = false;
    // An empty answer stands for a question that ended without a choice. A test sets "yes" or "no"
    // before running the check.
    AskAnswer reply = std::optional<std::string>{};
};

TEST_F(FirstRun, TheFirstStartOpensTheWelcomeAndNothingElse) {
    // Needs an explicit false: with the default Config the check goes straight on to the proposal,
    // as the next test shows.
    settings.change_in_memory([](Config& c) { c.ui.welcome_done = false; });
    run(first_run_check(ctx));
    EXPECT_EQ(recorded(), std::vector<std::string>{"welcome"});
    EXPECT_FALSE(download_running());
}

TEST_F(FirstRun, ProposesTheBetterModelOnceWithItsDownloadSize) {
    run(first_run_check(ctx));  // no answer in time: asked again next start
    // The pet says nothing else; the model's download that follows the check
    // may speak up on its own meanwhile.
    auto said = recorded();
    std::erase_if(said, [](const std::string& c) { return c.starts_with("model says "); });
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "ask Questo computer è adatto a Ministral 3 8B (un cervello più preciso, 4,8 GB da scaricare: "
                       "intanto uso quello di adesso). Lo uso?");
    EXPECT_FALSE(settings.current().hardware.model_proposed);

    // Any real answer, a "no" included, settles the matter for good; only the empty one above
    // leaves the flag unset. The third run then has to stay without a question.
    reply = std::optional<std::string>{"no"};
    run(first_run_check(ctx));
    EXPECT_TRUE(settings.current().hardware.model_proposed);
    calls.clear();
    run(first_run_check(ctx));
    for (const auto& c : recorded()) EXPECT_FALSE(c.starts_with("ask ")) << c;
}

TEST_F(FirstRun, NoProposalWhereTheAdapterDoesNotCountOrForAModelChosenByHand) {
    settings.change_in_memory([](Config& c) { c.llm.gpu = GpuMode::off; });
    run(first_run_check(ctx));
    for (const auto& c : recorded()) EXPECT_FALSE(c.starts_with("ask ")) << c;
    settings.change_in_memory([](Config& c) {
        // The adapter is switched back on so that only the unknown digest can hold back the
        // question in the second half.
        c.llm.gpu = GpuMode::automatic;
        c.model.sha256 = std::string(64, 'b');
    });
    run(first_run_check(ctx));
    for (const auto& c : recorded()) EXPECT_FALSE(c.starts_with("ask ")) << c;
}

TEST_F(FirstRun, LowMemorySaysSoOnce) {
    // The RAM figure lives in both contexts and the two have to agree. 4 GiB is under the 5.5 GiB
    // threshold, so no model is recommended; the notice still sets the flag, which keeps the
    // second run silent.
    ctx.memory = figures(4 * GiB);
    model.total_ram = 4 * GiB;
    run(first_run_check(ctx));
    EXPECT_TRUE(settings.current().hardware.model_proposed);
    auto said = recorded();
    ASSERT_EQ(said.size(), 1u) << said.front();
    EXPECT_NE(said[0].find("4 GB"), std::string::npos) << said[0];
    calls.clear();
    run(first_run_check(ctx));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(FirstRun, FinishWelcomeSavesAndGreetsOnlyWhenClosing) {
    settings.change_in_memory([](Config& c) { c.ui.welcome_done = false; });
    // Without closing, only the two flags are saved. Setting model_proposed as well keeps the next
    // start from asking what the welcome has already dealt with.
    ASSERT_TRUE(run(finish_welcome(ctx, false)));
    EXPECT_EQ(settings.current().ui.welcome_done, true);
    EXPECT_TRUE(settings.current().hardware.model_proposed);
    EXPECT_TRUE(recorded().empty());
    ASSERT_TRUE(run(finish_welcome(ctx, true)));
    EXPECT_EQ(recorded(), (std::vector<std::string>{
                              "close welcome", "happy 2500",
                              "say Va bene: scarico il mio cervello la prossima volta che mi apri o quando mi dai un "
                              "documento. Puoi farlo subito da Impostazioni, Modello."}));
}

TEST_F(FirstRun, FinishWelcomeThatCannotSaveAnswersTheMessageAndDoesNothingElse) {
    // The settings file's folder is a file now: the save must fail.
    fs::remove_all(dir / "config.json");
    test::write_file(dir / "blocked", "x");
    SettingsStore broken(dir / "blocked" / "config.json", Config{});
    // Shares the runtime, the model server and the downloads with the fixture; only the settings
    // differ.
    ModelContext m2{rt, settings_access_over(broken), llm, downloads, model.models_dir, 32 * GiB, false, {}, {}};
    FirstRunContext c2{m2, ctx.memory, ctx.neighbours};
    auto r = run(finish_welcome(c2, true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Impossibile salvare la fine del benvenuto sul disco.");
    // Saving comes first: when it fails the window stays open and the pet neither plays nor
    // speaks.
    EXPECT_TRUE(recorded().empty());
}

// A model file of the catalogue's size, as a finished download leaves it.
void put_model_file(const fs::path& models_dir, const ModelInfo& info) {
    const fs::path file = models_dir / std::string(info.file_name);
    test::write_file(file, "");
    // Grows the empty file to full size without writing gigabytes. The content is no model, so the
    // tests that use it rest on the file's name and size.
    fs::resize_file(file, info.size);
}

TEST_F(FirstRun, TheWelcomesLastLineFollowsMemoryModelAndDownload) {
    const std::string ready = "say Eccomi! Trascinami un documento e lo metto in ordine. Per parlarmi fai doppio clic su di me.";
    const std::string downloading = "say Intanto scarico il mio cervello: ti avviso io quando è pronto.";
    const std::string low = "say Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non "
                            "riordino. Se vuoi provare lo stesso: Impostazioni, Modello.";
    // Each variant must be shown as info for 8 seconds, whatever its text. The line is the last
    // one recorded, after the window's closing and the happy reaction.
    const auto finish = [&] {
        calls.clear();
        said_how.clear();
        EXPECT_TRUE(run(finish_welcome(ctx, true)));
        EXPECT_EQ(said_how, (std::vector<std::pair<PetMood, std::optional<std::uint32_t>>>{{PetMood::info, 8000}}));
        return recorded().back();
    };
    // A download running and no file: it says so.
    {
        std::lock_guard lock(downloads.mutex);
        // Filled in by hand with no transfer behind it: the welcome's line reads only this state.
        // It is reset further down, so that the later cases see no download.
        downloads.current = DownloadState{};
        downloads.current->id = std::string(kSmallModel.sha256);
        downloads.current->total = kSmallModel.size;
    }
    EXPECT_EQ(finish(), downloading);
    // The file is there: ready wins over the download.
    put_model_file(model.models_dir, kSmallModel);
    EXPECT_EQ(finish(), ready);
    // Too little memory wins over everything, until low memory is allowed.
    ctx.memory = figures(4 * GiB);
    model.total_ram = 4 * GiB;
    EXPECT_EQ(finish(), low);
    // Allowing low memory lifts only the top rule. The file is still there, so the next rule,
    // ready, applies again.
    settings.change_in_memory([](Config& c) { c.hardware.allow_low_ram = true; });
    EXPECT_EQ(finish(), ready);
    {
        std::lock_guard lock(downloads.mutex);
        downloads.current.reset();
    }
    set_ui_language(Language::en);
    EXPECT_EQ(finish(), "say Here I am! Drag a document onto me and I'll file it. To talk to me, double-click me.");
    // With neither file nor download the last variant remains. The machine still has 4 GiB here,
    // but low memory is allowed until the flag is withdrawn below.
    fs::remove(model.models_dir / std::string(kSmallModel.file_name));
    EXPECT_EQ(finish(), "say All right: I'll download my brain the next time you open me or when you give me a "
                        "document. You can do it now from Settings, Model.");
    settings.change_in_memory([](Config& c) { c.hardware.allow_low_ram = false; });
    EXPECT_EQ(finish(), "say This computer has 4 GB of memory: my brain would slow it down too much, so I'm not tidying "
                        "up. If you want to try anyway: Settings, Model.");
}

TEST_F(FirstRun, AWelcomeThatCannotOpenLetsTheProposalCome) {
    settings.change_in_memory([](Config& c) { c.ui.welcome_done = false; });
    welcome_fails = true;
    run(first_run_check(ctx));
    // (The model's download that follows may speak up after these two.)
    const auto said = recorded();
    // At least two, not exactly two, because the number of lines from the download depends on
    // timing.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[0], "welcome");
    EXPECT_TRUE(said[1].starts_with("ask Questo computer è adatto a Ministral 3 8B")) << said[1];
}

TEST_F(FirstRun, AProposalOfADownloadedModelAndItsYes) {
    // With the large model's file on disk too, the question says "already downloaded" where it
    // would otherwise give the download size.
    put_model_file(model.models_dir, kSmallModel);
    put_model_file(model.models_dir, kLargeModel);
    set_ui_language(Language::en);
    std::optional<AskQuestion> asked;
    // Replaces the fixture's recorder to keep the whole question, buttons included. Capturing the
    // local `asked` by reference works because run() returns only after the check has ended.
    ctx.neighbours.ask_question = [&](AskQuestion q) -> asio::awaitable<AskAnswer> {
        asked = std::move(q);
        co_return std::optional<std::string>{"yes"};
    };
    run(first_run_check(ctx));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, "This computer suits Ministral 3 8B (a more accurate brain, already downloaded). Shall I use it?");
    ASSERT_EQ(asked->actions.size(), 2u);
    EXPECT_EQ(asked->actions[0].id, "yes");
    EXPECT_EQ(asked->actions[0].label, "Yes, use it");
    EXPECT_EQ(asked->actions[1].id, "no");
    EXPECT_EQ(asked->actions[1].label, "No, thanks");
    EXPECT_TRUE(settings.current().hardware.model_proposed);
    // The yes is stored as the large model's digest in the settings, which is what this lookup
    // reads.
    EXPECT_EQ(current_catalogue_model(settings.current())->id, kLargeModel.id) << "the yes switches the model";
}

TEST_F(FirstRun, AnAnswerThatCannotBeSavedIsSaidAndTheCheckGoesOn) {
    fs::remove_all(dir / "config.json");
    test::write_file(dir / "blocked", "x");
    SettingsStore broken(dir / "blocked" / "config.json", Config{});
    ModelContext m2{rt, settings_access_over(broken), llm, downloads, model.models_dir, 32 * GiB, false, {}, {}};
    m2.retry_delays = model.retry_delays;
    // Copied so that what the download says through `m2` is recorded as well and doesn't disturb
    // the three lines expected first.
    m2.services = model.services;
    FirstRunContext c2{m2, ctx.memory, ctx.neighbours};
    reply = std::optional<std::string>{"no"};
    run(first_run_check(c2));
    const auto said = recorded();
    ASSERT_GE(said.size(), 3u);
    EXPECT_TRUE(said[0].starts_with("ask ")) << said[0];
    EXPECT_EQ(said[1], "sound error");
    EXPECT_EQ(said[2], "say Impossibile salvare la tua risposta sul disco. Potrei richiedertelo la prossima volta.");
    // The failed save leaves the flag unset in memory too, in step with the message that the
    // question may come back.
    EXPECT_FALSE(broken.current().hardware.model_proposed);
    EXPECT_EQ(said_how.front(), (std::pair<PetMood, std::optional<std::uint32_t>>{PetMood::error, 7000}));
    // `m2` is local and the destructor ends only the downloads of `model`, so those working with
    // `m2` must finish before it goes out of scope.
    end_downloads(m2);
}

}  // namespace
}  // namespace norvik
