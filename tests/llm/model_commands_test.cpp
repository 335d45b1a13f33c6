// The model commands, the download task and the model switch, with the
// settings on disk, sparse model files and a local download server. Any
// HTTPS request goes to a proxy that is not there: no test reaches the net.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "core/language.h"
#include "download_fixture.h"
#include "llm/download/download_task.h"
#include "llm/gpu_failure.h"
#include "llm/hardware_report.h"
#include "llm/model_commands.h"
#include "llm/model_files.h"
#include "llm/model_switch.h"
#include "llm_test_support.h"
#include "settings/settings_store.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

constexpr std::uint64_t GiB = 1ULL << 30;

// One message the pet was given to say. The error flag is true for what came through pet_error and
// false for pet_say and pet_notify, so a test can tell a failure from ordinary talk by more than
// its text.
struct Said {
    std::string text;
    LlmServices::Mood mood;
    bool error = false;
};

class ModelCommandsTest : public ::testing::Test {
protected:
    // The initialisers follow the order of the member declarations: dir_ exists before the
    // settings, the runtime options and the context build paths from it. The body then replaces
    // whatever depends on the machine (memory, file system, disk space, pauses) with fixed values,
    // so results do not vary with the computer the tests run on.
    ModelCommandsTest()
        : settings_(dir_ / "config.json", Config{}),
          llm_(rt_, runtime_options()),
          ctx_{rt_, settings_access_over(settings_), llm_, downloads_, dir_ / "models", 16 * GiB, false, {}, {}} {
        set_ui_language(Language::it);  // the tasks run on the runtime's threads
        ::setenv("https_proxy", "http://127.0.0.1:1", 1);
        ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        fs::create_directories(ctx_.models_dir);
        // Five pauses allow six attempts: the first one and one after each pause. Tests that count
        // requests or pauses rely on this length, so adding or removing an entry changes their
        // numbers.
        ctx_.retry_delays = {20ms, 20ms, 20ms, 20ms, 20ms};
        ctx_.proposal_delay = 50ms;
        ctx_.transfer.read_timeout = 2s;
        // The total is read from the context when the probe is called, not copied here. A test
        // that sets ctx_.total_ram therefore changes what the probe reports as well.
        ctx_.probes.probe_memory = [this](bool) { return platform::MemoryInfo{ctx_.total_ram, GiB, std::nullopt}; };
        ctx_.probes.volume_file_system = [](const fs::path&) { return std::optional<std::string>("ext4"); };
        // Far more space than the catalogue's models need, so how full the real disk is does not
        // decide whether a test's download starts.
        ctx_.probes.free_disk_space = [](const fs::path&) -> std::expected<std::uint64_t, IoError> {
            return 1000 * GiB;
        };
        // Builds a callback with the signature that pet_say and pet_notify share; the two optional
        // arguments are dropped. The lock is needed because the callbacks run on the runtime's
        // threads while the test thread reads the list.
        const auto record = [this](bool error) {
            return [this, error](const std::string& text, LlmServices::Mood mood, std::optional<std::uint32_t>,
                                 std::optional<double>) {
                std::lock_guard lock(said_mutex_);
                said_.push_back({text, mood, error});
            };
        };
        ctx_.services.pet_say = record(false);
        ctx_.services.pet_notify = record(false);
        // This callback receives text alone, so the error mood and the error flag are filled in
        // here.
        ctx_.services.pet_error = [this](const std::string& text) {
            std::lock_guard lock(said_mutex_);
            said_.push_back({text, LlmServices::Mood::error, true});
        };
    }

    // Ends all background work before the members go. They are destroyed in reverse order, said_
    // and ctx_ well before rt_, so a task still running after this body would write into destroyed
    // objects. Hence the order: cancel the current download, wait for the cancelled tasks, then
    // stop the server.
    ~ModelCommandsTest() override {
        // No download may outlive the context it works with.
        downloads_.abort_current_if([](const DownloadState&) { return true; });
        // Cancelled downloads are waited for by file name, so the catalogue's names are gone
        // through here and the download server's test-model.gguf is joined separately below.
        for (const ModelInfo* info : kModelCatalogue) {
            run_task(rt_, join_cancelled_downloads(ctx_, std::string(info->file_name)));
        }
        run_task(rt_, join_cancelled_downloads(ctx_, "test-model.gguf"));
        test::wait_until([&] { return downloads_.live_tasks_for("test-model.gguf", nullptr).empty(); }, 20s);
        run_task(rt_, shutdown_llama_server(llm_));
    }

    // Called while the constructor is still initialising members, so it may use dir_ and nothing
    // declared after settings_. The runtime starts out on the small model, the same one a default
    // Config names, and keeps the default context size, which the tests expect to be 4096.
    LlmRuntimeOptions runtime_options() {
        LlmRuntimeOptions o;
        o.model_path = dir_ / "models" / std::string(kSmallModel.file_name);
        o.pid_path = dir_ / "llama-server.pid";
        return o;
    }

    // Makes a file of exactly the catalogue's size without writing its contents, which is enough
    // for the commands to treat the model as complete. It returns void because ASSERT_* needs
    // that; a failed assertion leaves this helper but does not by itself end the test that called
    // it.
    void make_model_file(const ModelInfo& info) {
        const int fd = ::open((ctx_.models_dir / std::string(info.file_name)).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(info.size)), 0);  // sparse
        ::close(fd);
    }

    // A stand-in for a running llama-server in the runtime's slot.
    pid_t put_fake_server() {
        // The process merely has to exist and be stoppable, so a sleep of 60 seconds will do:
        // longer than the tests need, yet it ends by itself.
        platform::SpawnRequest launch;
        launch.program = "/bin/sleep";
        launch.args = {"60"};
        auto spawned = platform::spawn_bound_process(launch);
        EXPECT_TRUE(spawned);
        auto server = std::make_unique<LlamaServer>();
        server->child = std::move(spawned->process);
        server->pid_path = dir_ / "llama-server.pid";
        // The pid is taken before the server moves into the slot, because the local pointer is
        // null afterwards. The caller keeps the number to check the process even once the slot has
        // been emptied.
        const pid_t pid = server->child->pid();
        llm_.server_slot() = std::move(server);
        return pid;
    }

    // Returns a copy made under the lock, so callers can walk through it while tasks go on adding
    // messages. Two calls may give different lists.
    std::vector<Said> said() {
        std::lock_guard lock(said_mutex_);
        return said_;
    }
    // Looks for a part of a message rather than the whole, since some messages carry changing
    // details such as a percentage.
    bool said_text(std::string_view needle) {
        for (const auto& s : said()) {
            if (s.text.find(needle) != std::string::npos) return true;
        }
        return false;
    }
    // Tests poll this to learn that a download has ended, whether it succeeded or failed. The last
    // message or the remembered error then tells which.
    bool download_running() {
        std::lock_guard lock(downloads_.mutex);
        return downloads_.current.has_value();
    }

    // The declaration order matters. The directory comes first because the others build paths
    // inside it, and so it is also removed last; the context comes after the settings, runtime and
    // downloads that it works with.
    test::TempDir dir_;
    Runtime rt_{2, 4};
    SettingsStore settings_;
    LlmRuntime llm_;
    ModelDownloads downloads_;
    ModelContext ctx_;
    // Guards said_, which the runtime's threads fill and the test thread reads and clears.
    std::mutex said_mutex_;
    std::vector<Said> said_;
};

TEST_F(ModelCommandsTest, SetModelRefusesUnknownIdsLowMemoryAndBlockedModels) {
    // Differs from a known id just by its capital letter, which shows that ids are compared
    // exactly.
    auto r = run_task(rt_, set_model(ctx_, "Ministral-3b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Non conosco questo modello.");

    ctx_.total_ram = 4 * GiB;
    r = run_task(rt_, set_model(ctx_, "ministral-3b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), low_memory_text(4 * GiB));
    // A refused choice must leave no trace: model_proposed becomes true only when a choice is
    // accepted, as the last step of this test shows.
    EXPECT_FALSE(settings_.current().hardware.model_proposed);

    // 8 GB is refused for the large model, which needs 16, with a message that names both numbers
    // instead of the general low-memory text.
    ctx_.total_ram = 8 * GiB;
    r = run_task(rt_, set_model(ctx_, "ministral-8b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Servono almeno 16 GB di memoria (qui 8 GB).");
    EXPECT_FALSE(settings_.current().hardware.model_proposed);

    ctx_.total_ram = 4 * GiB;
    // With the setting that allows little memory, the same 4 GB that were refused above are
    // accepted. The model file is made first so that the choice has nothing to download.
    settings_.change_in_memory([](Config& c) { c.hardware.allow_low_ram = true; });
    make_model_file(kSmallModel);
    r = run_task(rt_, set_model(ctx_, "ministral-3b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(settings_.current().hardware.model_proposed);
}

TEST_F(ModelCommandsTest, ChoosingTheConfiguredCompleteModelKeepsTheServer) {
    make_model_file(kSmallModel);
    const pid_t server = put_fake_server();
    const auto r = run_task(rt_, set_model(ctx_, "ministral-3b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(llm_.server_slot() != nullptr);
    // Signal 0 delivers nothing and just reports whether the process exists, so this shows the
    // server was left running.
    EXPECT_EQ(::kill(server, 0), 0);
    // Comparing the whole configuration with a default one that differs in a single flag proves
    // that the choice changed no other setting.
    Config expected;
    expected.hardware.model_proposed = true;
    EXPECT_EQ(settings_.current(), expected);
    EXPECT_TRUE(fs::exists(dir_ / "config.json"));
    EXPECT_FALSE(download_running());
}

TEST_F(ModelCommandsTest, ChoosingAnotherCompleteModelSwitchesSettingsAndServer) {
    make_model_file(kSmallModel);
    make_model_file(kLargeModel);
    const pid_t server = put_fake_server();
    const auto r = run_task(rt_, set_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << r.error();
    const Config now = settings_.current();
    EXPECT_EQ(now.model, model_config_from_catalogue(kLargeModel));
    EXPECT_EQ(now.llm.ctx_size, 8192u);
    // The switch stops the old server and leaves the slot empty; it does not put a server for the
    // new model there. The runtime's active model, checked below, is what has changed.
    EXPECT_EQ(llm_.server_slot(), nullptr);
    // A killed server not ended within half a second is reaped in the background.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(server, 0) != 0; }, 10s)) << "the server of the old model was stopped";
    EXPECT_EQ(llm_.active_model().path, ctx_.models_dir / std::string(kLargeModel.file_name));
    EXPECT_EQ(llm_.active_model().ctx_size, 8192u);
    // The report lists the small model at index 0 and the large one at index 1; other tests here
    // rely on the same order.
    EXPECT_TRUE(r->models[1].active);
    EXPECT_FALSE(r->models[0].active);
}

TEST_F(ModelCommandsTest, ChoosingAMissingModelDownloadsItFirst) {
    // The large model has no file, so the call succeeds with a download in progress and the
    // settings still name the small model.
    auto r = run_task(rt_, set_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(settings_.current().model, model_config_from_catalogue(kSmallModel)) << "switched only when complete";
    ASSERT_TRUE(r->download);
    EXPECT_EQ(r->download->id, "ministral-8b");

    // Going back to the small model stops the large download.
    make_model_file(kSmallModel);
    // The small model is still the configured one, so nothing has to be switched; what this choice
    // does is cancel the download that would have ended in a switch.
    r = run_task(rt_, set_model(ctx_, "ministral-3b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->download);
    EXPECT_FALSE(download_running());
}

// The settings' download of the model in use whose file is missing: the
// report says the file is absent, and choosing the model again fetches it
// (here through the proxy nobody runs, so it ends in the offline text).
TEST_F(ModelCommandsTest, ChoosingTheModelInUseWithoutItsFileDownloadsIt) {
    const auto before = run_task(rt_, get_hardware(ctx_));
    ASSERT_TRUE(before) << before.error();
    EXPECT_TRUE(before->models[0].active);
    EXPECT_FALSE(before->models[0].present);
    const auto r = run_task(rt_, set_model(ctx_, "ministral-3b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(settings_.current().model, model_config_from_catalogue(kSmallModel));
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    // The download's failure is kept after its task has ended, and the report shows it on the
    // entry of the model it belongs to.
    const HardwareReport after = build_hardware_report(ctx_);
    EXPECT_EQ(after.models[0].last_error,
              "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.");
}

TEST_F(ModelCommandsTest, ASwitchWaitsForTheRequestInProgress) {
    make_model_file(kLargeModel);
    // Stands for a request that is using the model. As long as this object lives it holds the
    // permit that the switch needs before it may change the runtime.
    auto use = run_task(rt_, ModelUse::begin(llm_, false));
    auto switching = asio::co_spawn(rt_.executor(), apply_model_choice(ctx_, kLargeModel), asio::use_future);
    ASSERT_TRUE(test::wait_until([&] { return settings_.current().model == model_config_from_catalogue(kLargeModel); },
                                 60s))
        << "the settings change first";
    // A wait of zero seconds does not block; it asks whether the switch has finished. It must not
    // have, although the settings already name the large model.
    EXPECT_EQ(switching.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(llm_.active_model().ctx_size, 4096u) << "the runtime waits for the permit";
    { auto finished = std::move(use); }
    // The block above moved the use into a local variable that ended with it, which gave the
    // permit back. Without that this get() would block.
    ASSERT_TRUE(switching.get());
    EXPECT_EQ(llm_.active_model().ctx_size, 8192u);
}

TEST_F(ModelCommandsTest, ConcurrentSwitchesLeaveSettingsAndRuntimeAgreeing) {
    make_model_file(kSmallModel);
    make_model_file(kLargeModel);
    for (int round = 0; round < 5; ++round) {
        // Holding a use makes the two switches pile up behind it, so that they really overlap
        // instead of running one after the other by luck.
        auto use = run_task(rt_, ModelUse::begin(llm_, false));
        auto a = asio::co_spawn(rt_.executor(), apply_model_choice(ctx_, kLargeModel), asio::use_future);
        auto b = asio::co_spawn(rt_.executor(), apply_model_choice(ctx_, kSmallModel), asio::use_future);
        // A switch is under way (it holds its lock) when the use ends.
        ASSERT_TRUE(test::wait_until([&] { return !llm_.switch_lock.try_lock().owns(); }, 60s));
        { auto finished = std::move(use); }
        ASSERT_TRUE(a.get());
        ASSERT_TRUE(b.get());
        // Either switch may come last, so the test does not ask for a certain winner. It looks up
        // the model the settings ended with and requires the runtime to use that model's file.
        const auto configured = catalogue_entry_by_digest(settings_.current().model.sha256);
        ASSERT_TRUE(configured);
        EXPECT_EQ(llm_.active_model().path, ctx_.models_dir / std::string(configured->file_name)) << round;
    }
}

TEST_F(ModelCommandsTest, ASettingsWriteFailureChangesNothing) {
    // A regular file stands where the settings' folder would have to be, so the folder cannot be
    // created and saving fails, whatever rights the user running the test has.
    test::write_file(dir_ / "blocker", "a file where a folder should be");
    SettingsStore broken(dir_ / "blocker" / "config.json", Config{});
    // A second context that shares the runtime and the downloads with the fixture but saves
    // through the broken store. The runtime checked at the end is therefore the one a wrong switch
    // would have changed.
    ModelContext ctx{rt_, settings_access_over(broken), llm_, downloads_, ctx_.models_dir, 16 * GiB, false,
                     ctx_.services, ctx_.probes};
    make_model_file(kLargeModel);
    const auto r = run_task(rt_, apply_model_choice(ctx, kLargeModel));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Impossibile salvare la scelta del modello sul disco.");
    // The failed save must not leave the new choice in memory either, or settings and runtime
    // would disagree for the rest of the run.
    EXPECT_EQ(broken.current().model, model_config_from_catalogue(kSmallModel));
    EXPECT_EQ(llm_.active_model().ctx_size, 4096u);
}

TEST_F(ModelCommandsTest, DeleteModelRefusesTheModelInUseAndRemovesTheRest) {
    make_model_file(kSmallModel);
    auto r = run_task(rt_, delete_model(ctx_, "ministral-3b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "È il modello in uso: prima scegline un altro.");

    // The settings name the large model, but this run still serves the small one.
    settings_.change_in_memory([](Config& c) { c.model = model_config_from_catalogue(kLargeModel); });
    r = run_task(rt_, delete_model(ctx_, "ministral-3b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Il modello è in uso in questa sessione: chiudi Norvik e riaprila, poi riprova.");

    // Partial files of the configured model can always go.
    const fs::path part = ctx_.models_dir / (std::string(kLargeModel.file_name) + ".part");
    test::write_file(part, "123");
    // The marker beside a partial file holds the number of bytes kept, here 3 for the three bytes
    // of "123". Both files have to go together.
    test::write_file(fs::path(part.string() + ".ok"), "3");
    {
        std::lock_guard lock(downloads_.error_mutex);
        // The remembered error carries the small model's digest, yet deleting the large model is
        // expected to clear it too.
        downloads_.last_error = std::pair{std::string(kSmallModel.sha256), std::string("x")};
    }
    r = run_task(rt_, delete_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(part.string() + ".ok"));
    EXPECT_FALSE(downloads_.last_error);
    r = run_task(rt_, delete_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << "nothing left is no error";
    // An unknown id is an error, unlike a known model that has no files left.
    EXPECT_FALSE(run_task(rt_, delete_model(ctx_, "ministral-9b")));
}

TEST_F(ModelCommandsTest, AReadOnlyModelsFolderIsNeverDownloadedIntoNorDeletedFrom) {
    ctx_.models_read_only = true;
    // The folder made by the fixture is still empty, so a plain remove is enough. Its absence lets
    // the test see whether any command creates it again.
    fs::remove(ctx_.models_dir);
    const std::string demo_text(demo_without_model_text());

    // The configured model is missing: nothing starts and the folder is not even made.
    ensure_model_download(ctx_);
    auto r = run_task(rt_, set_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->download);
    EXPECT_FALSE(download_running());
    EXPECT_FALSE(fs::exists(ctx_.models_dir));
    {
        // The reason is left where the hardware report finds it rather than spoken; the last check
        // of this test requires that the pet said nothing at all.
        std::lock_guard lock(downloads_.error_mutex);
        ASSERT_TRUE(downloads_.last_error);
        EXPECT_EQ(downloads_.last_error->second, demo_text);
    }

    // A model on disk is used, and stays there whatever the page asks.
    fs::create_directories(ctx_.models_dir);
    make_model_file(kLargeModel);
    // The same choice as before, but now the file is there: a read-only folder forbids downloading
    // and deleting, not using what it holds.
    r = run_task(rt_, set_model(ctx_, "ministral-8b"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(settings_.current().model, model_config_from_catalogue(kLargeModel));
    for (const char* id : {"ministral-3b", "ministral-8b"}) {
        r = run_task(rt_, delete_model(ctx_, id));
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), "Nella demo non tocco i modelli sul disco.");
    }
    EXPECT_TRUE(model_file_present(model_config_from_catalogue(kLargeModel), ctx_.models_dir));
    EXPECT_TRUE(said().empty());
}

TEST_F(ModelCommandsTest, DeleteModelFilesRetriesAndStopsAtTheFirstStubbornFile) {
    const fs::path model = ctx_.models_dir / std::string(kSmallModel.file_name);
    test::write_file(model, "m");
    // A folder with something in it cannot be removed like a file, so each attempt on the partial
    // file's name fails, even for a privileged user.
    fs::create_directories(ctx_.models_dir / (std::string(kSmallModel.file_name) + ".part") / "inside");
    test::write_file(ctx_.models_dir / (std::string(kSmallModel.file_name) + ".part.ok"), "1");
    const auto started = std::chrono::steady_clock::now();
    const auto r = delete_model_files(model, kSmallModel, 5ms);
    EXPECT_FALSE(r) << "a non-empty folder under the partial file's name cannot be removed";
    // Eleven attempts have ten pauses of 5 ms between them, 50 ms in all. Only a lower bound is
    // checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms) << "ten pauses between eleven attempts";
    EXPECT_FALSE(fs::exists(model));
    // The files are deleted in the order model, partial file, marker. The marker's survival shows
    // that the work stopped at the partial file instead of going on past it.
    EXPECT_TRUE(fs::exists(ctx_.models_dir / (std::string(kSmallModel.file_name) + ".part.ok")));
}

// Adds a local download server to the fixture. As a member of the derived class it is destroyed
// before the base destructor runs, so a download still active at that point loses its server
// before it is cancelled.
class DownloadTaskTest : public ModelCommandsTest {
protected:
    // The odd 17 bytes beyond one mebibyte keep the size from being a round multiple of a buffer,
    // so the last piece received is a short one.
    DownloadTaskTest() : server_(dir_, 1024 * 1024 + 17) {}
    test::DownloadServer server_;
};

TEST_F(DownloadTaskTest, RetriesNetworkFailuresAndAnnouncesTheBrain) {
    spawn_model_download(ctx_, server_.model("mode=cut&at=300000&fail=3&key=a"), std::nullopt);
    spawn_model_download(ctx_, server_.model("mode=cut&at=300000&fail=3&key=a"), std::nullopt);  // same: no-op
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    EXPECT_EQ(test::read_file(ctx_.models_dir / "test-model.gguf"), server_.content());
    // The server notes one range per request. Three failures and one success make four, so this
    // also proves that the second spawn of the same model started no download of its own.
    EXPECT_EQ(server_.ranges().size(), 4u) << "three cut attempts and one more";
    EXPECT_TRUE(said_text("La connessione si è interrotta: riprendo da sola tra poco ("));
    EXPECT_TRUE(said_text("Sto scaricando il mio cervello: 100%"));
    EXPECT_EQ(said().back().text, "Ho il mio cervello! Ora trascinami dei documenti.");
}

TEST_F(DownloadTaskTest, GivesUpAfterSixAttemptsAndRemembersWhy) {
    spawn_model_download(ctx_, server_.model("mode=status&code=503"), std::nullopt);
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    // One first attempt plus one after each of the five retry delays.
    EXPECT_EQ(server_.ranges().size(), 6u);
    const std::string text =
        "Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file.";
    ASSERT_FALSE(said().empty());
    EXPECT_TRUE(said().back().error);
    EXPECT_EQ(said().back().text, text);
    std::lock_guard lock(downloads_.error_mutex);
    // The error is stored together with the digest of the model it concerns, so that it can be
    // matched to the right entry later.
    EXPECT_EQ(downloads_.last_error, (std::pair{server_.sha256(), text}));
}

// No internet: a server that refuses the connection, a proxy that does and
// a name that cannot be resolved end the first attempt at once in the
// no-connection text, which the hardware report hands to the welcome and the
// settings on the model's entry (no minutes of "resumes shortly"). The
// pauses are made long enough that one taken shows as a timeout.
TEST_F(ModelCommandsTest, NoConnectionAtTheFirstAttemptFailsAtOnce) {
    const std::string text =
        "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
    // Ten minutes for each pause against a wait of 60 seconds below: if a single pause were taken,
    // the wait would fail.
    ctx_.retry_delays = {600s, 600s, 600s, 600s, 600s};
    // The name has a label longer than DNS allows, so the resolver gives up
    // on this machine without asking any server: no test reaches outside.
    const std::string unresolvable = "https://" + std::string(64, 'n') + ".invalid/model.gguf";
    const struct {
        std::string url;
        const char* no_proxy;
    } cases[] = {
        {"http://127.0.0.1:1/model.gguf", ""},
        {"https://huggingface.co/model.gguf", ""},  // through the proxy nobody runs
        {unresolvable, "invalid"},                  // resolved here, not by the proxy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ::setenv("no_proxy", c.no_proxy, 1);
        {
            std::lock_guard lock(said_mutex_);
            said_.clear();
        }
        // The address changes but the digest stays the small model's, which is why the report
        // shows the failure on that model's entry.
        ModelConfig model = model_config_from_catalogue(kSmallModel);
        model.url = c.url;
        spawn_model_download(ctx_, model, std::nullopt);
        ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s)) << "no pause before the failure";

        EXPECT_FALSE(said_text("La connessione si è interrotta")) << "nothing says it resumes";
        ASSERT_FALSE(said().empty());
        EXPECT_TRUE(said().back().error);
        EXPECT_EQ(said().back().text, text);

        const HardwareReport report = build_hardware_report(ctx_);
        EXPECT_FALSE(report.download);
        ASSERT_FALSE(report.models.empty());
        EXPECT_EQ(report.models[0].id, "ministral-3b");
        EXPECT_EQ(report.models[0].last_error, text);
    }
    ::unsetenv("no_proxy");
}

// A drop or a chat message asks for the download before speaking of it: it
// hears the failure when the download failed at once (offline; the download
// said it, once), and nothing when the download got under way. The failure
// says what will happen next for the one who just tried; the pages keep the
// text for whoever reads it later.
TEST_F(DownloadTaskTest, OneWhoAsksForTheDownloadHearsWhetherItGotUnderWay) {
    const std::string offline = "Non c'è connessione a internet: non posso scaricare il mio cervello. ";
    const std::string kept = offline + "Riprovo quando mi dai dei file.";
    ctx_.download_answer_wait = 600s;  // a wait that ran out would show as the test's time-out
    // The text expected as the answer, or nothing when the download got under way. The first two
    // cases differ just in who asks, which shows that the asker alone changes the wording.
    struct Case {
        ModelConfig model;
        DownloadAsker asker;
        std::optional<std::string> heard;
    };
    ModelConfig unreachable = model_config_from_catalogue(kSmallModel);
    unreachable.url = "http://127.0.0.1:1/model.gguf";
    const Case cases[] = {
        {unreachable, DownloadAsker::files,
         offline + "Riprovo quando mi ridai dei file: per ora questi restano dove sono."},
        {unreachable, DownloadAsker::chat, offline + "Riprovo al tuo prossimo messaggio."},
        {server_.model("mode=stall&at=1000&secs=2"), DownloadAsker::files, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.url);
        // ensure_model_download_answered is given no model; it takes the one in the settings, so
        // the case's model is put there first.
        settings_.change_in_memory([&](Config& config) { config.model = c.model; });
        {
            std::lock_guard lock(said_mutex_);
            said_.clear();
        }
        EXPECT_EQ(run_task(rt_, ensure_model_download_answered(ctx_, c.asker)), c.heard);
        int failures = 0;
        // The flag counts as 0 or 1, so the sum is the number of failures said. It must be exactly
        // one: the answer returned to the asker must not be said a second time.
        for (const auto& line : said()) failures += line.error;
        EXPECT_EQ(failures, c.heard ? 1 : 0);
        if (c.heard) {
            EXPECT_EQ(said().back().text, *c.heard);
            std::lock_guard lock(downloads_.error_mutex);
            ASSERT_TRUE(downloads_.last_error);
            // The stored text is the general one for whichever asker, since it will be read later
            // by someone who may not have tried anything.
            EXPECT_EQ(downloads_.last_error->second, kept);
        }
        // The stalled download is still running here. It is cancelled and waited for, so that it
        // is over before its case's data and the test's settings go away.
        downloads_.abort_current_if([](const DownloadState&) { return true; });
        run_task(rt_, join_cancelled_downloads(ctx_, c.model.file_name));
    }
}

// A connection that drops once bytes have come is a dropped connection, even
// when the server is then out of reach: the download pauses and tries again,
// keeping what arrived.
TEST_F(DownloadTaskTest, ADropMidDownloadIsRetriedEvenWhenTheServerThenVanishes) {
    spawn_model_download(ctx_, server_.model("mode=cut&at=300000&vanish=1"), std::nullopt);
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    int pauses = 0;
    for (const auto& s : said()) pauses += s.text.starts_with("La connessione si è interrotta: riprendo da sola");
    EXPECT_EQ(pauses, 5) << "six attempts, five pauses";
    // The first attempt was served and cut; the five after it could not connect, so the server has
    // no record of them.
    EXPECT_EQ(server_.ranges().size(), 1u) << "the later attempts found nobody";
    // The marker still holds the 300000 bytes that came before the cut: failed reconnections
    // neither reset it nor drop the partial file.
    EXPECT_EQ(read_marker(marker_path(ctx_.models_dir / "test-model.gguf.part")), 300000u);
}

TEST_F(DownloadTaskTest, ADamagedFileIsNotRetried) {
    spawn_model_download(ctx_, server_.model("mode=wrong"), std::nullopt);
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    // A single request shows that a damaged file counts as a final failure. Network failures, by
    // contrast, use up all six attempts.
    EXPECT_EQ(server_.ranges().size(), 1u);
    EXPECT_EQ(said().back().text, "Il cervello scaricato era rovinato: lo riscarico quando mi dai dei file.");
}

TEST_F(DownloadTaskTest, AFinishedDownloadOfAChosenModelSwitchesToIt) {
    ModelConfig model = server_.model();
    // The third argument is the model to switch to once the download ends. It differs from the
    // downloaded test model, so the settings and the message show that the switch follows this
    // argument.
    spawn_model_download(ctx_, model, kSmallModel);
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    EXPECT_EQ(said().back().text, "Fatto: ora uso Ministral 3 3B.");
    EXPECT_EQ(settings_.current().model, model_config_from_catalogue(kSmallModel));
}

TEST_F(DownloadTaskTest, ANewerDownloadCancelsTheOlderAndWaitsForItsFiles) {
    const ModelConfig slow = server_.model("rate=200000");
    ModelConfig other = server_.model("rate=200000");
    // Another digest and another file name make this a different download rather than a repeat,
    // which would be ignored.
    other.sha256 = std::string(64, 'c');
    other.file_name = "other.gguf";
    spawn_model_download(ctx_, slow, std::nullopt);
    // Waits until the first task has its partial file on disk. Cancelling it earlier would not
    // test whether a later task waits for files in use.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(ctx_.models_dir / "test-model.gguf.part"); }, 20s));
    spawn_model_download(ctx_, other, std::nullopt);  // cancels the first
    // The first model again at once: its new task waits for the cancelled one.
    spawn_model_download(ctx_, server_.model(), std::nullopt);
    ASSERT_TRUE(test::wait_until([&] { return !download_running(); }, 60s));
    EXPECT_EQ(test::read_file(ctx_.models_dir / "test-model.gguf"), server_.content());
    // If the new task had not waited, two tasks could have written the same partial file, and the
    // digest check would report it as damaged.
    EXPECT_FALSE(said_text("rovinato"));
}

TEST_F(ModelCommandsTest, AGpuFailureIsSavedOnceAndTheSmallModelProposed) {
    make_model_file(kSmallModel);
    make_model_file(kLargeModel);
    settings_.change_in_memory([](Config& c) {
        c.model = model_config_from_catalogue(kLargeModel);
        c.llm.ctx_size = 8192;
    });
    std::atomic<int> asked{0};
    // The answer comes at once as if the user had pressed yes. The counter is atomic because the
    // question is asked from a task on the runtime's threads; it is captured by reference, so the
    // test must see the final message before it returns.
    ctx_.services.ask_question = [&](LlmServices::Question q) -> asio::awaitable<LlmServices::Answer> {
        ++asked;
        EXPECT_EQ(q.text,
                  "La scheda video non funziona con il mio cervello grande: sul processore sono lenta. Torno a "
                  "Ministral 3 3B?");
        EXPECT_EQ(q.actions.size(), 2u);
        co_return std::optional<std::string>("yes");
    };
    note_gpu_failure(ctx_);
    EXPECT_FALSE(settings_.current().llm.gpu_failed) << "nothing failed in this run yet";
    llm_.gpu_failed.store(true);
    note_gpu_failure(ctx_);
    EXPECT_TRUE(settings_.current().llm.gpu_failed);
    // The failure has already been saved in the settings, so this repeated call must not ask
    // again; the counter below stays at 1.
    note_gpu_failure(ctx_);
    ASSERT_TRUE(test::wait_until([&] { return said_text("Fatto: ora uso Ministral 3 3B."); }, 10s));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(settings_.current().model, model_config_from_catalogue(kSmallModel));
}

TEST_F(ModelCommandsTest, AGpuFailureWithTheSmallModelAsksNothing) {
    bool asked = false;
    ctx_.services.ask_question = [&](LlmServices::Question) -> asio::awaitable<LlmServices::Answer> {
        asked = true;
        co_return std::optional<std::string>("yes");
    };
    llm_.gpu_failed.store(true);
    note_gpu_failure(ctx_);
    EXPECT_TRUE(settings_.current().llm.gpu_failed);
    // That nothing happens cannot be waited for, so the test gives a question 200 ms to appear.
    // The failure itself is still saved, as checked above; only the proposal is left out, because
    // there is no smaller model to go back to.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace norvik
