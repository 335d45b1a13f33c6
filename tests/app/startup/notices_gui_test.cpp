// The start-up's notices in the real speech bubble on the test display: the
// start-up task with its real delays speaks through the pet's operations,
// and the bubble page itself notes each line it shows, with its mood and the
// page's own time.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/model/model_pet.h"
#include "app/startup/scripted_ticks.h"
#include "app/startup/startup_task.h"
#include "app/startup/startup_wiring.h"
#include "core/language.h"
#include "core/stop_signal.h"
#include "llm/download/download_task.h"
#include "settings/settings_store.h"
#include "pet/tasks.h"
#include "pet/window/pet_runtime.h"
#include "shell/gui_support.h"

namespace norvik::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Installed in the bubble page before the first notice: every new text the
// bubble speaks, its mood and the page's clock.
constexpr const char* kFollowBubble = R"(
  const spoken = document.querySelector('.bubble .sr-only');
  const box = document.querySelector('.bubble');
  if (!spoken || !box) return false;
  window.seenLines = [];
  new MutationObserver(() => {
    const text = spoken.textContent;
    if (!text) return;
    const last = window.seenLines[window.seenLines.length - 1];
    if (last && last.text === text) return;
    window.seenLines.push({ text, mood: box.dataset.mood, at: Date.now() });
  }).observe(spoken, { childList: true, characterData: true, subtree: true });
  return true;
)";

class StartupNoticesOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        set_folder_language(Language::it);
        shell->create_declared_windows();
        pet = std::make_unique<pet::PetRuntime>(shell.get(), state, [] { return default_pet_config(); });
        pet->app().tasks = std::make_shared<pet::RuntimeTasks>(*runtime);
        pet->start();
    }
    void TearDown() override {
        if (pet) pet->stop();
        pet.reset();
        ShellFixture::TearDown();
    }

    pet::PetStateCell state;
    std::unique_ptr<pet::PetRuntime> pet;
};

TEST_F(StartupNoticesOnScreen, EveryNoticeInItsOrderWithItsDelays) {
    ASSERT_TRUE(wait_in_page("bubble", kFollowBubble));
    StopSignal exit;
    app::StartupServices s = app::default_startup_services(*runtime, exit);
    app::join_pet_voice(s, pet->app());
    // The pet is already on screen and its engine runs.
    s.size_place_and_show_pet = [](double) { return true; };
    s.config_backup_path = [] { return std::expected<fs::path, std::string>(fs::path("/dati/config.json.bak-2")); };
    s.demo_documents_root = [] { return std::optional<fs::path>("/demo/data/Documenti"); };
    s.reveal_in_file_manager = [](const fs::path&) { return std::expected<void, std::string>{}; };
    s.make_ticks = [] { return std::make_shared<ScriptedTicks>(std::vector<std::uint64_t>{}); };

    const auto started = std::chrono::system_clock::now();
    auto done = asio::co_spawn(
        runtime->io(), app::startup_task(std::move(s), {"Archivio rovinato.", "Poca memoria.", true}, *runtime, exit),
        asio::use_future);
    ASSERT_TRUE(pump_until([&] { return done.wait_for(0s) == std::future_status::ready; }, 120s));
    done.get();
    ASSERT_TRUE(wait_in_page("bubble", "return window.seenLines.some((l) => l.text.startsWith('Modalità demo'));", 60s))
        << eval("bubble", "return window.seenLines;").dump();
    const std::vector<std::pair<std::string, std::string>> want{
        {"Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in "
         "config.json.bak-2.",
         "error"},
        {"Archivio rovinato.", "error"},
        {"Poca memoria.", "info"},
        {"Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella «Da riordinare».",
         "info"},
    };
    // The pet's own chatter may come in between; the start-up's lines are these.
    const auto seen = eval("bubble", "return window.seenLines;");
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : seen) {
        if (std::ranges::any_of(want, [&](const auto& w) { return line["text"] == w.first; })) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u) << seen.dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i]["text"], want[i].first) << i;
        EXPECT_EQ(lines[i]["mood"], want[i].second) << i;
    }
    // The waits add up: 1 s, then 9 s, 2 s and 2 s after the start. A loaded
    // machine shows a line late, never early, and keeps the order.
    const std::int64_t start_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count();
    const std::int64_t designed_ms[] = {1000, 10000, 12000, 14000};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t since_start = lines[i]["at"].get<std::int64_t>() - start_ms;
        EXPECT_GE(since_start, designed_ms[i] - 50) << "line " << i;
        EXPECT_LT(since_start, designed_ms[i] + 30000) << "line " << i;
        if (i > 0) {
            EXPECT_GE(lines[i]["at"].get<std::int64_t>(), lines[i - 1]["at"].get<std::int64_t>()) << i;
        }
    }
}

// Offline, after "Più tardi" in the welcome: each start tries the model's
// download again, which fails at once; the model runtime's own voice says so
// in the bubble (it spoke to no one before, and the start stayed silent).
TEST_F(StartupNoticesOnScreen, OfflineTheDownloadTriedAtTheStartSaysThereIsNoConnection) {
    ASSERT_TRUE(wait_in_page("bubble", kFollowBubble));
    // Nobody takes the connection, however the address would be reached.
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("https_proxy", "http://127.0.0.1:1", 1);
    states.manage(std::shared_ptr<pet::PetRuntime>(pet.get(), [](pet::PetRuntime*) {}));
    Config config;
    config.model = ModelConfig{"http://127.0.0.1:1/prova.gguf", std::string(64, 'a'), 4096, "prova.gguf"};
    SettingsStore settings(tmp->path() / "config.json", config);
    LlmRuntime llm(*runtime, LlmRuntimeOptions{});
    ModelDownloads downloads;
    ModelContext model{*runtime, settings_access_over(settings), llm, downloads, tmp->path() / "models", 16ULL << 30,
                       false, {}, {}};
    app::join_model_voice_to_pet(states, model.services);
    const auto task = ensure_model_download(model);  // as the start's first-run check does
    ASSERT_TRUE(task);
    ASSERT_TRUE(pump_until([&] { return task->finished.is_set(); }, 60s));
    const std::string offline =
        "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
    ASSERT_TRUE(wait_in_page("bubble", "return window.seenLines.some((l) => l.text === " + nlohmann::json(offline).dump() +
                                           " && l.mood === 'error');",
                             60s))
        << eval("bubble", "return window.seenLines;").dump();
}

}  // namespace
}  // namespace norvik::test
