// The tidy-up joined to its neighbours, with stand-ins where the real one
// needs the display: its questions in the companions' question window, the
// tray's undo item relabelled, the one-time proposal of starting with the
// computer through a real XDG autostart entry, and the companions' arrivals
// reaching the tidy-up's own start.
#include <gtest/gtest.h>

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/app_state.h"
#include "app/settings/settings_wiring.h"
#include "app/tidy/tidy_neighbours.h"
#include "app/tidy/tidy_pet.h"
#include "companions/ask/ask_question.h"
#include "companions/fakes.h"
#include "desktop/fakes.h"
#include "desktop/menu/tray_menu.h"
#include "organizer/neighbours.h"
#include "organizer/pet_services.h"
#include "pet/pet_state.h"
#include "settings/autostart/autostart.h"
#include "settings/config_file.h"
#include "settings/scoped_env.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvik::test::eventually;

class TidyNeighboursWired : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        ask = std::make_shared<companions::AskState>(runtime.executor());
        ask->set_windows(windows);
        states.manage(ask);
        auto env = std::make_shared<companions::CompanionEnv>(runtime, states);
        env->pet = pet.seam();
        states.manage(env);
        wire_neighbour_seams(states, runtime, neighbours);
    }
    void TearDown() override { runtime.shutdown(); }

    std::uint64_t pending_id() {
        const auto q = companions::get_pending_ask(states);
        return q ? q->id : 0;
    }

    Runtime runtime{2, 1};
    ManagedStates states;
    std::shared_ptr<companions::AskState> ask;
    std::shared_ptr<norvik::test::FakeAskWindows> windows = std::make_shared<norvik::test::FakeAskWindows>();
    norvik::test::PetRecorder pet;
    organizer::TidyNeighbours neighbours;
};

TEST_F(TidyNeighboursWired, QuestionsGoToTheQuestionWindowWithTheirButtons) {
    organizer::AskQuestion question{0, "Annullo il riordino di 3 file?", {{"yes", "Sì, annulla"}, {"no", "No"}}};
    auto answer = asio::co_spawn(runtime.io(), neighbours.ask_question(question), asio::use_future);
    ASSERT_TRUE(eventually([&] { return pending_id() != 0; }));
    const auto shown = companions::get_pending_ask(states);
    EXPECT_EQ(shown->text, question.text);
    EXPECT_EQ(shown->actions, (std::vector<companions::AskAction>{{"yes", "Sì, annulla"}, {"no", "No"}}));
    ASSERT_TRUE(companions::answer_ask(states, shown->id, "yes"));
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get(), companions::AskOutcome(std::optional<std::string>("yes")));

    // A window that cannot be made is an answer of its own, never a throw.
    windows->fail_with = "nessun display";
    auto failed = asio::co_spawn(runtime.io(), neighbours.ask_question(question), asio::use_future);
    ASSERT_EQ(failed.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(failed.get());
}

TEST_F(TidyNeighboursWired, TheTrayUndoItemIsRelabelledOnceTheDesktopExists) {
    // Before the desktop starts there is nothing to relabel.
    neighbours.refresh_undo_item();

    desktop::test::DesktopWorld world;
    ASSERT_TRUE(world.on_ui([&] { return desktop::build_tray(*world.app, "/nowhere/icon.png"); }));
    const auto tray = world.app->tray();
    ASSERT_TRUE(world.on_ui([&] { return tray->undo->set_text("Annulla: 2 file in Fatture (oggi 10:00)"); }));
    ASSERT_TRUE(world.on_ui([&] { return tray->undo->set_enabled(true); }));
    states.manage(world.app);
    // The archive is off: the fixed label, disabled.
    neighbours.refresh_undo_item();
    EXPECT_TRUE(world.eventually([&] { return !tray->undo->enabled(); }));
    EXPECT_EQ(world.on_ui([&] { return tray->undo->text(); }), "Annulla ultimo riordino");
}

TEST_F(TidyNeighboursWired, StartWithTheComputerIsProposedOnceThroughTheQuestionWindow) {
    norvik::test::TempDir home{"norvik-autostart"};
    norvik::test::ScopedEnv config_home("XDG_CONFIG_HOME", (home / "config").string());
    norvik::test::ScopedEnv config_dirs("XDG_CONFIG_DIRS", (home / "etc").string());
    // No settings services yet (the settings start later): nothing to propose.
    EXPECT_FALSE(neighbours.autostart_proposable());
    neighbours.propose_autostart();

    fs::create_directories(home / "data");
    ASSERT_TRUE(save_config(home / "data/config.json", Config{}));
    SettingsStore settings(home / "data/config.json", Config{});
    auto services = std::make_shared<SettingsServices>();
    services->page = std::make_unique<SettingsContext>(runtime, settings);
    services->page->autostart = build_autostart_handle("/opt/norvik/norvik", false, false);
    states.manage(services);
    ASSERT_TRUE(neighbours.autostart_proposable());

    neighbours.propose_autostart();
    ASSERT_TRUE(eventually([&] { return pending_id() != 0; }, 60s));
    const auto shown = companions::get_pending_ask(states);
    EXPECT_NE(shown->text.find("quando accendi il computer"), std::string::npos) << shown->text;
    ASSERT_TRUE(companions::answer_ask(states, shown->id, "yes"));
    ASSERT_TRUE(eventually([&] { return autostart_enabled(services->page->autostart_handle()); }));
    EXPECT_TRUE(settings.current().system.autostart_proposed);
    EXPECT_TRUE(settings.current().system.autostart_wanted);
    EXPECT_TRUE(fs::exists(home / "config/autostart"));
    // Asked once: never again.
    EXPECT_FALSE(neighbours.autostart_proposable());
}

TEST_F(TidyNeighboursWired, WatchedFolderArrivalsReachTheTidyUpsOwnStart) {
    const companions::TidySeam seam = companions_tidy_seam(states);
    norvik::test::TempDir home{"norvik-arrivals"};
    const fs::path file = home / "fattura.pdf";
    norvik::test::write_file(file, "%PDF-1.4\n");
    // Before the setup step has made the tidy-up: left as they are.
    EXPECT_EQ(seam.begin_tidy_up({file}, true), companions::TidyStart::refused);

    AppPaths paths{home / "data", home / "res", home / "data/config.json", home / "data/models", home / "lib", {}};
    auto state = std::make_shared<AppState>(runtime, paths, Config{}, LlmRuntimeOptions{}, nullptr, "pc\\anna",
                                            platform::MemoryInfo{});
    std::vector<std::string> said;
    state->tidy.pet.try_begin_reading = [] { return false; };  // a reading runs already
    state->tidy.pet.notify = [&](const std::string& text, auto&&...) { said.push_back(text); };
    state->tidy.pet.error = [&](const std::string& text) { said.push_back(text); };
    states.manage(state);
    // A busy reading says nothing to an arrival (quiet), and a path that is
    // no local file is refused by the tidy-up's own rule, with its words.
    EXPECT_EQ(seam.begin_tidy_up({file}, true), companions::TidyStart::busy);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(seam.begin_tidy_up({"fattura.pdf"}, true), companions::TidyStart::refused);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Non riesco a prendere questi file"), std::string::npos) << said[0];
}

}  // namespace
}  // namespace norvik::app

namespace norvik::app {
namespace {

// The tidy-up's reading flag and preview token are the pet's: a second
// reading is refused while the pet reads, whoever started the first, and the
// defaults answer only when the program has no pet state at all.
TEST(TidyPetWired, ReadingFlagAndPreviewTokenAreThePets) {
    ManagedStates states;
    auto cell = std::make_shared<pet::PetStateCell>();
    states.manage(cell);
    organizer::PetServices fallback = organizer::logging_pet_services();
    const organizer::PetServices pet = tidy_pet_services(states, fallback);

    EXPECT_TRUE(pet.try_begin_reading());
    EXPECT_TRUE(pet::pet_reading(*cell));
    EXPECT_TRUE(pet.is_reading());
    EXPECT_FALSE(pet.try_begin_reading());
    pet.finish_reading();
    EXPECT_FALSE(pet::pet_reading(*cell));
    // The pet's own reading (started elsewhere) holds the tidy-up back too.
    cell->with([](pet::PetState& s) { s.reading = true; });
    EXPECT_FALSE(pet.try_begin_reading());
    cell->with([](pet::PetState& s) { s.reading = false; });

    const auto before = pet.preview_token();
    pet.next_preview_token();
    EXPECT_EQ(pet.preview_token(), before + 1);
    EXPECT_EQ(cell->copy().preview_token, before + 1);
    // No pet window without a pet runtime.
    EXPECT_FALSE(pet.pet_window_rect());

    ManagedStates bare;
    const organizer::PetServices alone = tidy_pet_services(bare, fallback);
    EXPECT_TRUE(alone.try_begin_reading());
    EXPECT_FALSE(alone.try_begin_reading());
    alone.finish_reading();
    EXPECT_TRUE(alone.try_begin_reading());
}

}  // namespace
}  // namespace norvik::app
