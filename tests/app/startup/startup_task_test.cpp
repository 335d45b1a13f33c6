/*
 * Runs startup_task to its end over services that write text entries into one shared list, then
 * compares that list with the expected start. Delays cost no real time: the replaced wait adds its
 * length to a counter, and the entries for notices carry that counter in seconds. A source with a
 * single tick lets the task enter its upkeep and leave it again, which makes the future in run
 * ready. A test takes recording(), overrides single services, calls run and then reads the calls;
 * the last test instead tries the default wait against the exit signal.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "app/startup/startup_task.h"
#include "core/language.h"
#include "core/runtime.h"
#include "core/stop_signal.h"
#include "support/log_capture.h"

namespace norvik::app {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One tick, then the end: the task has reached its upkeep.
class OneTick final : public TickSource {
public:
    // Hands out tick 0 once and ends on the following call, so the upkeep returns by itself and
    // the task can finish without an exit request.
    asio::awaitable<std::optional<std::uint64_t>> next() override {
        if (ticked_) co_return std::nullopt;
        ticked_ = true;
        co_return 0;
    }
    void stop() override { ticked_ = true; }

private:
    bool ticked_ = false;
};

class StartupTask : public ::testing::Test {
protected:
    // Some tests switch a language to English and leave it so; setting both again here keeps the
    // Italian texts expected by the next test independent of the order of the tests.
    void SetUp() override {
        set_ui_language(Language::it);
        set_folder_language(Language::it);
    }

    Runtime runtime{2, 2};
    StopSignal exit;
    std::mutex mutex;
    std::vector<std::string> calls;
    // Moved on only by the wait installed in recording(), so the stamps show the delays the task
    // asked for and not how fast the machine ran.
    std::chrono::milliseconds clock{0};  // the sum of the waits so far

    // The steps run on the runtime's threads and not on the test's, hence the lock. Tests read the
    // list without it, but only after run has seen the task end.
    void add(std::string what) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(what));
    }
    // Stamps an entry with the whole seconds waited so far, at the moment of the call: after waits
    // of 1 s and 9 s the clock holds 10000 ms and the entry begins with "10s ".
    std::string at(std::string what) { return std::to_string(clock.count() / 1000) + "s " + what; }

    // Starts from the default services and replaces the steps the tests look at. A service that is
    // not replaced here keeps its default, so a new step with an effect outside the test needs its
    // own recorder in this method.
    StartupServices recording() {
        StartupServices s = default_startup_services(runtime, exit);
        s.make_bubble_click_through = [this] {
            add("bubble");
            return std::expected<void, std::string>{};
        };
        s.size_place_and_show_pet = [this](double f) {
            // std::to_string gives "0.750000"; the first four characters leave "0.75".
            add("pet " + std::to_string(f).substr(0, 4));
            return true;
        };
        s.pet_size_factor = [] { return 0.75; };
        s.start_pet_engine = [this] { add("engine"); };
        s.pet_play_for = [this](pet::PetAnim a, std::uint64_t ms) {
            add(at("play " + std::string(pet::anim_name(a)) + " " + std::to_string(ms)));
        };
        s.pet_sound = [this](pet::PetSound) { add(at("sound error")); };
        // The entry holds the mood as its enumerator's number, then the time to live in
        // milliseconds: "say 2 8000" for the lines about damage. Reordering the moods would change
        // the expected texts.
        s.pet_say = [this](const std::string& t, pet::BubbleMood m, std::uint64_t ttl) {
            add(at("say " + std::to_string(static_cast<int>(m)) + " " + std::to_string(ttl) + " " + t));
        };
        s.pet_notify = [this](const std::string& t, pet::BubbleMood m, std::uint64_t ttl) {
            add(at("notify " + std::to_string(static_cast<int>(m)) + " " + std::to_string(ttl) + " " + t));
        };
        s.config_backup_path = [] { return std::expected<fs::path, std::string>(fs::path("/dati/config.json.bak-2")); };
        s.reveal_in_file_manager = [this](const fs::path& p) {
            add(at("reveal " + p.string()));
            return std::expected<void, std::string>{};
        };
        s.first_run_check = [this] { add("first run"); };
        s.repair_autostart = [this] { add("autostart"); };
        s.register_chat_shortcut = [this] { add("shortcut"); };
        s.refresh_undo_item = [this] { add("undo item"); };
        s.start_folder_watch = [this] { add("watch"); };
        // No folder means no demo greeting; the tests of the demo put a path here.
        s.demo_documents_root = [] { return std::optional<fs::path>(); };
        // True tells the task that the delay ran to its end, false that the exit cut it short.
        // This one returns at once and only moves the clock.
        s.wait = [this](std::chrono::milliseconds d) -> asio::awaitable<bool> {
            clock += d;
            co_return true;
        };
        s.upkeep = quiet_upkeep_services();
        // The one entry that comes from the upkeep. With a single tick it appears once and marks
        // that the task got past all its start steps.
        s.upkeep.focus_tick = [this]() -> asio::awaitable<void> {
            add("upkeep");
            co_return;
        };
        s.make_ticks = [] { return std::make_shared<OneTick>(); };
        return s;
    }

    // Waits for the task with a limit, so a hang becomes a failure. The get() afterwards rethrows
    // whatever escaped from the task, which would otherwise go unnoticed.
    void run(StartupServices s, StartupTaskInputs in) {
        auto done = asio::co_spawn(runtime.io(), startup_task(std::move(s), std::move(in), runtime, exit),
                                   asio::use_future);
        ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
        done.get();
    }
};

TEST_F(StartupTask, EveryNoticeInOrderWithItsDelaysThenTheSteps) {
    auto s = recording();
    s.demo_documents_root = [] { return std::optional<fs::path>("/demo/data/Documenti"); };
    run(std::move(s), {"Archivio rovinato.", "Poca memoria.", true, "Nessun modello."});
    // The stamps add up the delays: 1 s, then 9 s to the archive line, 2 s to the memory line, 2 s
    // to the demo greeting and 8 s to the model line, which gives 1, 10, 12, 14 and 22.
    const std::vector<std::string> want{
        "bubble",
        "pet 0.75",
        "engine",
        "1s play confused 4000",
        "1s sound error",
        "1s say 2 8000 Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in "
        "config.json.bak-2.",
        "10s sound error",
        "10s say 2 8000 Archivio rovinato.",
        "12s notify 0 8000 Poca memoria.",
        "14s notify 0 8000 Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella "
        "cartella «Da riordinare».",
        "14s reveal /demo/data/Documenti/Da riordinare",
        // The demo's line about its model comes once the greeting was read.
        "22s notify 0 8000 Nessun modello.",
        "first run",
        "autostart",
        "shortcut",
        "undo item",
        "watch",
        "upkeep",
    };
    EXPECT_EQ(calls, want);
}

TEST_F(StartupTask, WithoutDamagedSettingsTheArchiveLineComesAfterOneSecond) {
    run(recording(), {"Archivio rovinato.", std::nullopt, false});
    // Entries 0 to 2 are the bubble, the pet and the engine, so index 3 is the first notice. With
    // no settings notice before it, the archive line waits 1 s instead of 9 s, and the confused
    // animation is missing.
    EXPECT_EQ(calls[3], "1s sound error");
    EXPECT_EQ(calls[4], "1s say 2 8000 Archivio rovinato.");
    EXPECT_EQ(calls[5], "first run");
}

TEST_F(StartupTask, TheDropFolderFollowsTheFolderLanguageTheWordsTheUiLanguage) {
    // Only the folder language changes, so the Italian sentence must name the English folder "To
    // tidy up".
    set_folder_language(Language::en);
    auto s = recording();
    s.demo_documents_root = [] { return std::optional<fs::path>("/demo/data/Documents"); };
    s.reveal_in_file_manager = [](const fs::path&) {
        return std::expected<void, std::string>(std::unexpected(std::string("nessun file manager")));
    };
    test::LogCapture log({"norvik_lib"});
    run(std::move(s), {});
    EXPECT_EQ(calls[3], "2s notify 0 8000 Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli "
                        "nella cartella «To tidy up».");
    EXPECT_TRUE(log.contains("[warning][norvik_lib] demo: cartella dei documenti non mostrata: nessun file manager"))
        << log.text();
    set_ui_language(Language::en);
    // The greeting takes just the last part of the path: "/x/To tidy up" is shown as "To tidy up".
    EXPECT_EQ(demo_greeting("/x/To tidy up"),
              "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"To tidy up\" "
              "folder.");
}

TEST_F(StartupTask, ADropFolderNeitherShownNorOpenedIsNamedByItsWholePath) {
    auto s = recording();
    s.demo_documents_root = [] { return std::optional<fs::path>("/demo/data/Documenti"); };
    // Records the attempt before failing, so the list shows the reveal between the two greetings.
    s.reveal_in_file_manager = [this](const fs::path& p) {
        add(at("reveal " + p.string()));
        return std::expected<void, std::string>(std::unexpected(std::string("nessun file manager; nessuna applicazione")));
    };
    run(std::move(s), {std::nullopt, std::nullopt, false, "Nessun modello."});
    // The failed reveal brings a second greeting at the same 2 s, now with the whole path. The
    // model line still follows 8 s later, at 10 s.
    const std::vector<std::string> want{
        "2s notify 0 8000 Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella "
        "«Da riordinare».",
        "2s reveal /demo/data/Documenti/Da riordinare",
        "2s notify 0 8000 Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella "
        "«/demo/data/Documenti/Da riordinare».",
        "10s notify 0 8000 Nessun modello.",
    };
    // Checked first because the iterators below would run past the end of a shorter list.
    ASSERT_GE(calls.size(), 3 + want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.begin() + 3 + want.size()), want);
    set_ui_language(Language::en);
    EXPECT_EQ(demo_greeting_with_path("/x/To tidy up"),
              "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"/x/To tidy "
              "up\" folder.");
}

TEST_F(StartupTask, MissingWindowsAndFailingStepsAreLoggedAndTheStartGoesOn) {
    auto s = recording();
    s.make_bubble_click_through = [] {
        return std::expected<void, std::string>(std::unexpected(std::string("finestra rifiutata")));
    };
    s.size_place_and_show_pet = [](double) { return false; };
    s.config_backup_path = [] { return std::expected<fs::path, std::string>(std::unexpected(std::string("x"))); };
    // Thrown and not returned: the task has to catch it, log it under the step's name and go on
    // with the steps after it.
    s.register_chat_shortcut = [] { throw std::runtime_error("compito annullato"); };
    test::LogCapture log({"norvik_lib", "norvik_lib::pet_state"});
    run(std::move(s), {std::nullopt, std::nullopt, true});
    EXPECT_TRUE(log.contains("[warning][norvik_lib] fumetto non click-through: finestra rifiutata")) << log.text();
    EXPECT_TRUE(log.contains("[error][norvik_lib::pet_state] finestra della zirla mancante")) << log.text();
    EXPECT_TRUE(log.contains("[error][norvik_lib] scorciatoia: compito annullato")) << log.text();
    // The engine still starts, the notice still names the default backup,
    // the watched folder still starts.
    EXPECT_EQ(calls[0], "engine");
    // The replaced bubble and pet steps record nothing, so the engine is entry 0 and the spoken
    // line is entry 3, after the animation and the sound. The full stop right after "bak" rules
    // out a numbered name such as "bak-2".
    EXPECT_NE(calls[3].find("da parte in config.json.bak."), std::string::npos) << calls[3];
    EXPECT_EQ(calls.back(), "upkeep");
    EXPECT_EQ(calls[calls.size() - 2], "watch");
}

TEST_F(StartupTask, TheExitDuringANoticeDelayEndsTheTask) {
    auto s = recording();
    // Plays an exit that arrives during the first delay. The task must then drop the pending
    // notice and also the later steps and the upkeep, leaving just the three entries made before
    // any wait.
    s.wait = [this](std::chrono::milliseconds) -> asio::awaitable<bool> {
        exit.request();
        co_return false;
    };
    run(std::move(s), {std::nullopt, "Poca memoria.", false});
    EXPECT_EQ(calls, (std::vector<std::string>{"bubble", "pet 0.75", "engine"}));
}

TEST_F(StartupTask, TheDefaultWaitEndsEarlyAtTheExit) {
    auto s = default_startup_services(runtime, exit);
    auto waited = asio::co_spawn(runtime.io(), s.wait(1h), asio::use_future);
    // The request may come before the spawned wait has begun or while it is running; both must
    // give false, long before the hour is over.
    exit.request();
    ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

}  // namespace
}  // namespace norvik::app
