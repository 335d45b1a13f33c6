// How the runtime starts and supervises a server that misbehaves: a stand-in
// (tests/llm/fake_llama_server.py) takes llama-server's place.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/log.h"
#include "llm/llm_runtime.h"
#include "llm_test_support.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

class SupervisionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log::init_logging(dir_ / "logs")); }

    // A failure shows what the program and the stand-in said.
    void TearDown() override {
        if (!HasFailure()) return;
        log::flush();
        std::cerr << "---- norvik.log ----\n" << test::read_file(dir_ / "logs" / "norvik.log") << "---- llama-server.log ----\n"
                  << server_log();
    }

    LlmRuntimeOptions options(const std::string& mode, std::uint64_t model_bytes = 1024) {
        ::setenv("FAKE_LLAMA_MODE", mode.c_str(), 1);
        ::setenv("FAKE_LLAMA_STATE", dir_.path().c_str(), 1);
        const fs::path model = dir_ / "model.gguf";
        const int fd = ::open(model.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(model_bytes)), 0);
        ::close(fd);
        LlmRuntimeOptions o;
        o.server_path = test::source_dir() / "tests" / "llm" / "fake_llama_server.py";
        o.log_path = dir_ / "logs" / "llama-server.log";
        o.pid_path = dir_ / "llama-server.pid";
        o.model_path = model;
        o.readiness_base = 3s;  // the stand-in is a Python program: give it time to listen
        o.readiness_per_gib_loading = 2s;
        o.warmup_timeout = 5s;
        return o;
    }

    std::string server_log() { return test::read_file(dir_ / "logs" / "llama-server.log"); }

    static int count(const std::string& text, std::string_view what) {
        int n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    test::TempDir dir_;
    Runtime rt_{2, 4};
};

TEST_F(SupervisionTest, AServerThatNeverAnswersFailsWithoutBlamingTheCard) {
    LlmRuntime llm(rt_, options("silent"));
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "llama-server non parte: nessuna risposta da /health entro 3 s");
    EXPECT_FALSE(llm.gpu_failed.load()) << "a deadline says nothing about the card";
    EXPECT_EQ(count(server_log(), "--- Norvik: avvio su "), 2) << "GPU first, then CPU";
    EXPECT_EQ(llm.server_slot(), nullptr);
}

TEST_F(SupervisionTest, ALoadingModelGetsMoreTimeTheBiggerItIs) {
    ::setenv("FAKE_LLAMA_LOADING_SECS", "5", 1);
    {
        LlmRuntime llm(rt_, options("loading", 2ULL << 30));  // 2 GiB: 3 s + 2 x 2 s while loading
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_TRUE(r) << r.error().display();
        run_task(rt_, shutdown_llama_server(llm));
    }
    ::setenv("FAKE_LLAMA_LOADING_SECS", "30", 1);
    {
        auto o = options("loading", 2ULL << 30);
        o.cpu_only = true;
        LlmRuntime llm(rt_, o);
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "llama-server non parte: nessuna risposta da /health entro 7 s");
    }
}

TEST_F(SupervisionTest, AServerThatDiesOnTheCardMovesTheRunToTheProcessor) {
    LlmRuntime llm(rt_, options("exit_on_gpu"));
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(llm.gpu_failed.load());
    EXPECT_FALSE(llm.server_slot()->gpu);
    const std::string log = server_log();
    EXPECT_TRUE(log.starts_with("--- Norvik: avvio su GPU")) << log;
    EXPECT_NE(log.find("--- Norvik: avvio su CPU"), std::string::npos) << "the retry appends to the same log";
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(SupervisionTest, APortTakenMeanwhileIsRetriedElsewhereWithoutBlame) {
    LlmRuntime llm(rt_, options("port_taken_once"));
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(llm.gpu_failed.load());
    EXPECT_TRUE(llm.server_slot()->gpu) << "still on the card, on another port";
    EXPECT_EQ(count(server_log(), "--- Norvik: avvio su GPU"), 2);
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(SupervisionTest, AFailedWarmUpOfAHealthyServerDoesNotCondemnTheCard) {
    LlmRuntime llm(rt_, options("warmup_fails"));
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(llm.server_slot()->gpu) << "the run goes on on the processor";
    EXPECT_FALSE(llm.gpu_failed.load()) << "but the next start tries the card again";
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(SupervisionTest, ExitDuringAStartStopsItsProcess) {
    auto o = options("silent");
    o.readiness_base = 30s;
    LlmRuntime llm(rt_, o);
    auto start = asio::co_spawn(rt_.executor(), ensure_llama_server(llm), asio::use_future);
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(dir_ / "llama-server.pid"); }, 10s));
    const int pid = std::stoi(test::read_file(dir_ / "llama-server.pid"));
    const auto asked = std::chrono::steady_clock::now();
    auto shutdown = asio::co_spawn(rt_.executor(), shutdown_llama_server(llm), asio::use_future);
    auto r = start.get();
    shutdown.get();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "llama-server non parte: Norvik si sta chiudendo");
    EXPECT_NE(::kill(pid, 0), 0) << "the half-started server is gone";
}

}  // namespace
}  // namespace norvik
