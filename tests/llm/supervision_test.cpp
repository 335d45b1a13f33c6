// How the runtime starts and supervises a server that misbehaves: a stand-in
// (tests/llm/fake_llama_server.py, or loading_server.cpp for the loading
// allowance) takes llama-server's place.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/log_file.h"
#include "llm/llm_runtime.h"
#include "llm_test_support.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

// One plain GET to 127.0.0.1:port; true when an answer came back.
bool http_get(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        char reply[64];
        answered = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
                   ::read(fd, reply, sizeof reply) > 0;
    }
    ::close(fd);
    return answered;
}

class SupervisionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log::init_logging(dir_ / "logs", platform::open_log_file)); }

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
        // Generous: the stand-in is a Python program, slow to start on a busy
        // machine. Tests about the deadlines set their own.
        o.readiness_base = 60s;
        o.readiness_per_gib_loading = 2s;
        o.warmup_timeout = 30s;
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
    auto o = options("silent");
    o.readiness_base = 3s;
    LlmRuntime llm(rt_, o);
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "llama-server non parte: nessuna risposta da /health entro 3 s");
    EXPECT_FALSE(llm.gpu_failed.load()) << "a deadline says nothing about the card";
    EXPECT_EQ(count(server_log(), "--- Norvik: avvio su "), 2) << "GPU first, then CPU";
    EXPECT_EQ(llm.server_slot(), nullptr);
}

// The base bound alone would end the start; while the server says it is
// loading, each GiB of the model adds its own share. The base bound is the
// stand-in's allowance to start and say it is loading, not what is under
// test: this stand-in is a compiled program (loading_server.cpp), which
// answers within milliseconds of its start even where the Python one, reading
// dozens of files first, once took longer than 20 s on a machine at load 50.
TEST_F(SupervisionTest, ALoadingModelGetsMoreTimeTheBiggerItIs) {
    const auto loading = [&](std::uint64_t model_bytes) {
        auto o = options("loading", model_bytes);
        o.server_path = NORVIK_LOADING_SERVER_PATH;
        o.cpu_only = true;
        o.readiness_base = 20s;
        o.readiness_per_gib_loading = 4s;
        return o;
    };
    // Loading until 24 s from now: beyond the base bound, within 20 s + 4 x 4 s
    // for 4 GiB. The moment is fixed here, on the monotonic clock the stand-in
    // shares, so however long it takes to start it stops loading in time.
    const auto now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ::setenv("FAKE_LLAMA_LOADING_UNTIL", std::to_string(now + 24).c_str(), 1);
    {
        LlmRuntime llm(rt_, loading(4ULL << 30));
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_TRUE(r) << r.error().display();
        run_task(rt_, shutdown_llama_server(llm));
    }
    // Loading for good: 1 GiB gets 20 s + 4 s.
    ::unsetenv("FAKE_LLAMA_LOADING_UNTIL");
    ::setenv("FAKE_LLAMA_LOADING_SECS", "600", 1);
    {
        LlmRuntime llm(rt_, loading(1ULL << 30));
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "llama-server non parte: nessuna risposta da /health entro 24 s");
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

// A machine whose probe found no card: the first start is already on the
// processor, with no attempt on a card that is not there.
TEST_F(SupervisionTest, NoCardFoundStartsOnTheProcessorAtOnce) {
    auto o = options("exit_on_gpu");
    o.no_gpu_found = true;
    LlmRuntime llm(rt_, o);
    auto r = run_task(rt_, ensure_llama_server(llm));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(llm.server_slot()->gpu);
    EXPECT_FALSE(llm.gpu_failed.load()) << "nothing failed";
    const std::string log = server_log();
    EXPECT_EQ(count(log, "--- Norvik: avvio su"), 1) << log;
    EXPECT_TRUE(log.starts_with("--- Norvik: avvio su CPU")) << log;
    run_task(rt_, shutdown_llama_server(llm));
}

// Another local program holds the port our server was to use: it is never
// taken for our server, so no request (and so neither the key nor a document)
// reaches it; the server starts on another port, still on the card.
TEST_F(SupervisionTest, APortTakenMeanwhileIsRetriedElsewhereWithoutBlame) {
    struct Case {
        std::string mode;
        bool impostor;  // the other program answers HTTP with 200
    };
    const Case cases[] = {
        {"port_taken_once", false},  // it only holds the port; our server exits
        {"impostor_waits", true},    // our server is still loading and has no port yet
        {"impostor_exits", true},    // our server gives up on the port
        {"impostor_shares", true},   // both listen on the port, sharing it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempDir state("norvik-port");
        struct ImpostorStopper {
            fs::path pid_file;
            ~ImpostorStopper() {
                if (fs::exists(pid_file)) ::kill(std::stoi(test::read_file(pid_file)), SIGKILL);
            }
        } stopper{state / "impostor-pid"};
        auto o = options(c.mode);
        ::setenv("FAKE_LLAMA_STATE", state.path().c_str(), 1);
        {
            LlmRuntime llm(rt_, o);
            auto r = run_task(rt_, ensure_llama_server(llm));
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_FALSE(llm.gpu_failed.load());
            EXPECT_TRUE(llm.server_slot()->gpu) << "still on the card, on another port";
            EXPECT_EQ(count(server_log(), "--- Norvik: avvio su GPU"), 2);
            run_task(rt_, shutdown_llama_server(llm));
        }
        if (c.impostor) {
            const auto requests = state / "impostor-requests";
            EXPECT_FALSE(fs::exists(requests)) << test::read_file(requests);
            // It was there to be asked all along, and notes what it gets.
            const int port = std::stoi(test::read_file(state / "impostor-port"));
            EXPECT_TRUE(http_get(port, "/check"));
            EXPECT_EQ(test::read_file(requests), "GET /check -\n");
        }
    }
}

TEST_F(SupervisionTest, AFailedWarmUpOfAHealthyServerDoesNotCondemnTheCard) {
    const struct {
        const char* mode;
        const char* logged;
    } cases[] = {
        {"warmup_fails", "GPU non marcata come guasta: llama-server non parte: warm-up fallito: errore HTTP: 500"},
        {"warmup_refused", "GPU non marcata come guasta: llama-server non parte: warm-up fallito: errore HTTP: 400"},
    };
    for (const auto& c : cases) {
        test::LogCapture log({"norvik_lib::llm"});
        LlmRuntime llm(rt_, options(c.mode));
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_TRUE(r) << c.mode << ": " << r.error().display();
        EXPECT_FALSE(llm.server_slot()->gpu) << c.mode << ": the run goes on on the processor";
        EXPECT_FALSE(llm.gpu_failed.load()) << c.mode << ": but the next start tries the card again";
        run_task(rt_, shutdown_llama_server(llm));
        // The log says what happened, not that it was slow.
        const std::string logged = log.text();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        EXPECT_EQ(logged.find("era solo un timeout"), std::string::npos) << logged;
    }
}

// The stand-in refuses, as llama-server does, a prompt longer than its
// context: the warm-up's sample shrinks to fit, or the warm-up is left out.
TEST_F(SupervisionTest, TheWarmUpFitsTheModelsContext) {
    test::LogCapture log({"norvik_lib::llm"});
    const struct {
        std::uint32_t context;
        bool sent;
    } cases[] = {{200, true}, {40, false}};
    for (const auto& c : cases) {
        fs::remove(dir_ / "largest-prompt");
        auto o = options("ok");
        o.ctx_size = c.context;
        LlmRuntime llm(rt_, o);
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_TRUE(llm.server_slot()->gpu) << c.context << ": no refused warm-up sends the run to the processor";
        run_task(rt_, shutdown_llama_server(llm));
        EXPECT_EQ(fs::exists(dir_ / "largest-prompt"), c.sent) << c.context;
        if (c.sent) {
            EXPECT_LE(std::stoul(test::read_file(dir_ / "largest-prompt")), c.context);
        }
    }
    const std::string logged = log.text();
    EXPECT_EQ(count(logged, "warm-up saltato: il prompt non entra nel contesto del modello (40 token)"), 1);
    EXPECT_EQ(logged.find("riprovo su CPU"), std::string::npos) << logged;
}

// The pid file's clean-up, as a later start or another copy of the program
// on the same folder runs it: a server whose owner still runs is none of its
// business, it keeps running and keeps its file; once the owner has ended
// (here it lets go of the file, as its end does), the server is a leftover
// and is stopped.
TEST_F(SupervisionTest, ThePidFileCleanUpStopsOnlyAServerWhoseOwnerHasEnded) {
    auto o = options("ok");
    o.server_path = NORVIK_LOADING_SERVER_PATH;  // compiled: its process runs the server's executable
    o.cpu_only = true;
    ::setenv("FAKE_LLAMA_LOADING_UNTIL", "0", 1);  // ready at once
    LlmRuntime llm(rt_, o);
    auto r = run_task(rt_, ensure_llama_server(llm));
    ::unsetenv("FAKE_LLAMA_LOADING_UNTIL");
    ASSERT_TRUE(r) << r.error().display();
    auto& child = *llm.server_slot()->child;
    const int pid = child.pid();
    const auto running = [&] {
        const auto state = child.try_wait();
        return state && !state->has_value();
    };
    ASSERT_EQ(test::read_file(o.pid_path), std::to_string(pid));
    test::LogCapture log({"norvik_lib::llm"});

    clear_stale_pid_file(o.pid_path, o.server_path);
    EXPECT_TRUE(running()) << "its owner still runs";
    EXPECT_EQ(test::read_file(o.pid_path), std::to_string(pid));
    EXPECT_FALSE(log.contains("sessione precedente")) << log.text();

    llm.server_slot()->pid_mark.reset();
    clear_stale_pid_file(o.pid_path, o.server_path);
    EXPECT_TRUE(test::wait_until([&] { return !running(); }, 10s)) << "a server without its owner is a leftover";
    EXPECT_FALSE(fs::exists(o.pid_path));
    EXPECT_TRUE(log.contains("llama-server di una sessione precedente (pid " + std::to_string(pid) +
                             ") ancora attivo: lo fermo"))
        << log.text();
}

TEST_F(SupervisionTest, ExitDuringAStartStopsItsProcess) {
    LlmRuntime llm(rt_, options("silent"));
    auto start = asio::co_spawn(rt_.executor(), ensure_llama_server(llm), asio::use_future);
    // The runtime creates the pid file, then writes the number into it: wait
    // for the number, not for the file.
    std::string pid_text;
    ASSERT_TRUE(test::wait_until([&] { return !(pid_text = test::read_file(dir_ / "llama-server.pid")).empty(); }, 10s));
    const int pid = std::stoi(pid_text);
    const auto asked = std::chrono::steady_clock::now();
    auto shutdown = asio::co_spawn(rt_.executor(), shutdown_llama_server(llm), asio::use_future);
    auto r = start.get();
    shutdown.get();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "far within the 60 s the start would wait";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "llama-server non parte: Norvik si sta chiudendo");
    // Killed, it is waited for half a second and then reaped in the
    // background, since the program's exit never waits on a stuck process:
    // on a busy machine its end can come after the shutdown returned.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0; }, 10s)) << "the half-started server is gone";
}

}  // namespace
}  // namespace norvik
