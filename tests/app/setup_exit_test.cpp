// The setup step and the orderly exit against real files, the real archive and
// the real llama-server with the tiny model.
#include <csignal>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/orderly_exit.h"
#include "app/setup_step.h"
#include "llm/classify/classify.h"
#include "llm/classify/runtime_model.h"
#include "core/log.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The log facility is installed once per process, in the first setup's folder.
class SetupAndExit : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
    }
    fs::path data() const { return home / "data/com.quarnet.norvik"; }
    fs::path install_fake_executable() {
        // The resource folder is the executable's: put the real server beside a stand-in.
        // It runs with one thread: its spinning thread pool crawls on a machine
        // busy with other work, and the tiny model gains nothing from more. The
        // script execs the server, which so keeps the process the program started.
        const fs::path exe_dir = home / "opt";
        fs::create_directories(exe_dir);
        const fs::path server = test::required_path("NORVIK_SOURCE_DIR") / "binaries/llama-server";
        test::write_file(exe_dir / "llama-server", "#!/bin/sh\nexec '" + server.string() + "' \"$@\" -t 1 -tb 1\n");
        fs::permissions(exe_dir / "llama-server", fs::perms::owner_all);
        return exe_dir / "norvik";
    }
    test::TempDir home{"norvik-setup"};
    Runtime runtime;
};

TEST_F(SetupAndExit, FirstInstalledStartPreparesEverything) {
    int exit_asked = -1;
    auto outcome = setup_app({runtime, install_fake_executable(), [&](int code) { exit_asked = code; }}, {});
    ASSERT_TRUE(outcome) << outcome.error();
    auto& state = *outcome->state;
    EXPECT_TRUE(fs::is_directory(data() / "models"));
    EXPECT_TRUE(fs::is_regular_file(data() / "config.json"));
    EXPECT_TRUE(fs::is_regular_file(data() / "norvik.db"));
    ASSERT_TRUE(state.store);
    EXPECT_FALSE(outcome->startup.archive_notice);
    EXPECT_FALSE(outcome->startup.config_damaged);
    EXPECT_EQ(state.paths.settings_file, data() / "config.json");
    EXPECT_EQ(state.llm.options().server_path, home / "opt/llama-server");
    EXPECT_EQ(state.next_batch_id.load(), 1u);
    EXPECT_FALSE(state.paths.portable());
    const auto log = test::read_file(data() / "logs/norvik.log");
    EXPECT_NE(log.find("avviata in modalità normale, dati in " + data().string()), std::string::npos);
    EXPECT_NE(log.find("llama-server: " + (home / "opt/llama-server").string()), std::string::npos);
    EXPECT_NE(log.find("memoria: "), std::string::npos);

    // The data folder vanishing (a pulled drive) ends the run instead of writing elsewhere.
    fs::remove_all(data());
    auto saved = state.settings.update("le impostazioni", [](Config& c) { c.focus.minutes = 30; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(exit_asked, 0);
    EXPECT_FALSE(fs::exists(data()));
    orderly_exit(outcome->state.get());
}

TEST_F(SetupAndExit, DamagedSettingsAndArchiveStillStart) {
    test::write_file(data() / "config.json", "{ not json");
    test::write_file(data() / "norvik.db", std::string(4096, 'x'));
    auto outcome = setup_app({runtime, install_fake_executable(), {}}, {});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->startup.config_damaged);
    EXPECT_EQ(test::read_file(data() / "config.json"), "{ not json");  // left for the user
    EXPECT_TRUE(outcome->startup.archive_notice);
    EXPECT_TRUE(fs::exists(data() / "norvik.db.rovinato-1"));
    EXPECT_TRUE(outcome->state->store);  // a new archive took its place
    orderly_exit(outcome->state.get());
}

TEST_F(SetupAndExit, ExitStopsTheRunningServerAndCheckpointsTheArchive) {
    auto outcome = setup_app({runtime, install_fake_executable(), {}}, {});
    ASSERT_TRUE(outcome) << outcome.error();
    auto& state = *outcome->state;
    // Give the run a model: the tiny one under the configured file name.
    const auto model = state.llm.options().model_path;
    test::ChildProcess writer({test::required_env("NORVIK_MAKE_TINY_MODEL"), model.string()});
    ASSERT_EQ(writer.wait(30s), 0) << writer.stderr_text();

    auto started = asio::co_spawn(runtime.executor(), ensure_llama_server(state.llm), asio::use_future);
    ASSERT_EQ(started.wait_for(120s), std::future_status::ready);
    const auto endpoint = started.get();
    ASSERT_TRUE(endpoint) << endpoint.error().display();
    const std::string pid_text = test::read_file(state.llm.options().pid_path);
    const int pid = std::stoi(pid_text);
    ASSERT_EQ(::kill(pid, 0), 0);

    ASSERT_TRUE(state.store->insert_note("una nota da tenere"));
    orderly_exit(&state);
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0; }, 5s));
    EXPECT_EQ(fs::file_size(data() / "norvik.db-wal"), 0u);
    log::flush();
    const auto log = test::read_file(data() / "logs/norvik.log");
    EXPECT_EQ(log.substr(log.rfind('[') ), "[norvik_lib] Norvik chiusa\n");
}

TEST_F(SetupAndExit, ClassifiesADocumentThroughTheRunningModel) {
    auto outcome = setup_app({runtime, install_fake_executable(), {}}, {});
    ASSERT_TRUE(outcome) << outcome.error();
    auto& state = *outcome->state;
    test::ChildProcess writer({test::required_env("NORVIK_MAKE_TINY_MODEL"), state.llm.options().model_path.string()});
    ASSERT_EQ(writer.wait(30s), 0) << writer.stderr_text();

    auto task = [&]() -> asio::awaitable<std::expected<classify::Classification, classify::ClassifyError>> {
        auto use = co_await ModelUse::begin(state.llm, false);
        classify::RuntimeChatModel model(state.llm);
        co_return co_await classify::classify_document(model, "bolletta.pdf",
                                                       "Bolletta luce di marzo, totale 87,45 euro, scade il 2026-04-10.");
    };
    auto result = asio::co_spawn(runtime.executor(), task(), asio::use_future);
    ASSERT_EQ(result.wait_for(300s), std::future_status::ready);
    const auto classification = result.get();
    // A random-weight model answers nonsense, but schema-bound nonsense: it
    // must come back as a Classification, never as a JSON error.
    ASSERT_TRUE(classification) << classification.error().display();
    EXPECT_LE(classification->analysis.nuovo_nome.size(), 200u);
    orderly_exit(&state);
}

}  // namespace
}  // namespace norvik::app
