/*
 * Builds the companions' surroundings afresh for each test and takes them down in a set order.
 * Code under test reaches the question state, the notices and the environment through `states`,
 * and the environment reads time, idle seconds and folders through functions that look at the
 * fixture's members. A test therefore steers it by changing those members, and plays a coroutine
 * to its end with `run`.
 */
#pragma once
// A real archive and settings file in a folder under $HOME, the companions'
// environment over them with stand-in windows and pet, and a clock the test
// moves.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "companions/notices/notices.h"
#include "fakes.h"
#include "support/temp_dir.h"

namespace norvik::test {

class CompanionArchive : public ::testing::Test {
protected:
    void SetUp() override {
        // Texts made on the blocking pool follow the process-wide language.
        saved_language = ui_language();
        set_ui_language(Language::it);
        auto opened = open_store(dir.path() / "norvik.db");
        ASSERT_TRUE(opened) << opened.error().display();
        store = *opened;
        settings = std::make_unique<SettingsStore>(dir.path() / "config.json", Config{});
        ask = std::make_shared<companions::AskState>(runtime.executor());
        ask->set_windows(windows);
        states.manage(ask);
        states.manage(std::make_shared<companions::Notices>());
        env = std::make_shared<companions::CompanionEnv>(runtime, states);
        env->store = store;
        // A plain pointer: the fixture keeps ownership, so the settings must outlive the
        // environment's use of them.
        env->settings = settings.get();
        env->pet = pet.seam();
        // Other folders count as unknown. A test can empty `desktop` or `downloads` to make that
        // one unknown too; SetUp only names the two paths and creates neither.
        env->known_folder = [this](platform::KnownFolder f) -> std::optional<std::filesystem::path> {
            if (f == platform::KnownFolder::desktop) return desktop;
            if (f == platform::KnownFolder::downloads) return downloads;
            return std::nullopt;
        };
        env->clocks.local_now = [this] {
            std::lock_guard lock(clock_mutex);
            return now;
        };
        env->clocks.steady_now = [this] {
            std::lock_guard lock(clock_mutex);
            return steady;
        };
        env->user_idle_secs = [this] { return idle.load(); };
        states.manage(env);
    }
    void TearDown() override {
        // The folder watch is stopped while the runtime still runs, and the runtime is shut down
        // before the members its work refers to are destroyed.
        companions::stop_folder_watch(*env);
        runtime.shutdown();
        set_ui_language(saved_language);
    }

    template <class Awaitable>
    auto run(Awaitable a) {
        // Blocks until the coroutine ends and rethrows what it threw. Called from the runtime's
        // own io threads it could wait for itself.
        return asio::co_spawn(runtime.io(), std::move(a), asio::use_future).get();
    }
    // Moves the local time only; `advance` moves the steady clock only. A test that needs both to
    // pass has to call both.
    void set_now(std::chrono::year_month_day date, int hour, int minute) {
        std::lock_guard lock(clock_mutex);
        now = {date, hour, minute, 0};
    }
    void advance(std::chrono::steady_clock::duration d) {
        std::lock_guard lock(clock_mutex);
        steady += d;
    }

    LanguageOverride italian{Language::it};
    Language saved_language = Language::it;
    TempDir dir{"norvik-companions"};
    // Built from `dir`, so it must stay declared after it.
    std::optional<std::filesystem::path> desktop = dir.path() / "Scrivania";
    std::optional<std::filesystem::path> downloads = dir.path() / "Scaricati";
    Runtime runtime{2, 2};
    ManagedStates states;
    std::shared_ptr<Store> store;
    std::unique_ptr<SettingsStore> settings;
    std::shared_ptr<companions::AskState> ask;
    std::shared_ptr<FakeAskWindows> windows = std::make_shared<FakeAskWindows>();
    std::shared_ptr<companions::CompanionEnv> env;
    PetRecorder pet;
    std::mutex clock_mutex;
    companions::LocalMoment now{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::March,
                                                            std::chrono::day{9}},
                                9, 0, 0};
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    // Atomic because it is read without `clock_mutex`, possibly while a test changes it.
    std::atomic<std::uint64_t> idle{5};
};

}  // namespace norvik::test
