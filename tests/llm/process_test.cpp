// Side processes: their group, the stop with its reaper thread, and the pid file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "llm/llm_runtime.h"
#include "llm/server_start.h"
#include "platform/bound_process.h"
#include "platform/listening_port.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<platform::BoundProcess> spawn(const std::vector<std::string>& argv, const fs::path& program) {
    platform::SpawnRequest launch;
    launch.program = program;
    launch.args.assign(argv.begin(), argv.end());
    launch.environment = {"PATH=/usr/bin:/bin"};
    auto r = platform::spawn_bound_process(launch);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    if (!r) return nullptr;
    EXPECT_FALSE(r->bind_error);
    return std::move(r->process);
}

bool reaper_thread_running() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "norvik-llama-re") return true;
    }
    return false;
}

bool alive(pid_t pid) { return fs::exists(fs::path("/proc") / std::to_string(pid) / "exe"); }

// At the program's exit every side process still running is killed at once
// (a reading waiting for one ends with it), and none is started after. In a
// process of its own: the end is for good.
TEST(BoundProcess, TheExitEndsThoseStillRunningAndStartsNoMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto child = spawn({"60"}, "/bin/sleep");
            if (!child) std::_Exit(1);
            platform::end_bound_processes();
            std::optional<platform::ExitStatus> status;
            test::wait_until([&] {
                auto s = child->try_wait();
                if (s && *s) status = *s;
                return status.has_value();
            }, 30s);
            if (!status || status->signal != SIGKILL) std::_Exit(2);
            platform::SpawnRequest launch;
            launch.program = "/bin/true";
            if (platform::spawn_bound_process(launch)) std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BoundProcess, RunsInItsOwnGroupAndReportsItsEnd) {
    auto child = spawn({"-c", "exit 3"}, "/bin/sh");
    ASSERT_TRUE(child);
    std::optional<platform::ExitStatus> status;
    ASSERT_TRUE(test::wait_until([&] {
        auto s = child->try_wait();
        if (s && *s) status = *s;
        return status.has_value();
    }, 5s));
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(status->describe(), "codice di uscita 3");

    auto sleeper = spawn({"30"}, "/bin/sleep");
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(::getpgid(sleeper->pid()), sleeper->pid());
    EXPECT_FALSE(sleeper->try_wait().value().has_value());
    ASSERT_TRUE(sleeper->terminate(SIGKILL));
    const auto end = sleeper->wait();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->describe(), "segnale 9 (KILL)");
    EXPECT_TRUE(sleeper->terminate(SIGKILL)) << "a reaped process is no error";

    platform::SpawnRequest missing;
    missing.program = "/no/such/program";
    EXPECT_FALSE(platform::spawn_bound_process(missing));
}

TEST(BoundProcess, WritesItsOutputWhereItIsTold) {
    test::TempDir dir;
    const fs::path log = dir / "out.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    platform::SpawnRequest launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "echo out; echo err >&2; pwd; read x || echo no-input"};
    launch.environment = {"PATH=/usr/bin:/bin"};
    launch.working_dir = dir.path();
    launch.stdout_fd = fd;
    launch.stderr_fd = fd;
    auto r = platform::spawn_bound_process(launch);
    ::close(fd);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->process->wait());
    EXPECT_EQ(test::read_file(log), "out\nerr\n" + dir.path().string() + "\nno-input\n");
}

TEST(KillServer, HandsAStubbornProcessToTheReaperThread) {
    test::TempDir dir;
    auto server = std::make_unique<LlamaServer>();
    const fs::path trapped = dir / "trapped";
    server->child = spawn({"-c", "trap '' TERM; : > '" + trapped.string() + "'; exec sleep 6"}, "/bin/sh");
    ASSERT_TRUE(server->child);
    const pid_t pid = server->child->pid();
    server->pid_path = dir / "llama-server.pid";
    server->stop_signal = SIGTERM;  // ignored by this process, unlike the real stop
    test::write_file(server->pid_path, " " + std::to_string(pid) + "\n");
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(trapped); }, 30s)) << "the shell sets its trap";

    const auto started = std::chrono::steady_clock::now();
    kill_llama_server(std::move(server));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 450ms);
    EXPECT_LT(waited, 4s) << "the caller never waits for a stuck process";
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(test::wait_until([] { return reaper_thread_running(); }, 4s)) << "it names itself on start";
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(dir / "llama-server.pid"); }, 30s))
        << "the reaper removes the pid file once the process is gone";
    EXPECT_TRUE(test::wait_until([&] { return !reaper_thread_running(); }, 10s));
}

TEST(KillServer, StopsAndReapsAtOnceWhenTheProcessObeys) {
    test::TempDir dir;
    auto server = std::make_unique<LlamaServer>();
    server->child = spawn({"30"}, "/bin/sleep");
    ASSERT_TRUE(server->child);
    const pid_t pid = server->child->pid();
    server->pid_path = dir / "llama-server.pid";
    test::write_file(server->pid_path, "999999");  // another number: left alone
    kill_llama_server(std::move(server));
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(fs::exists(dir / "llama-server.pid"));
    EXPECT_FALSE(reaper_thread_running());
}

TEST(StalePidFile, StopsOnlyOurOwnServer) {
    test::TempDir dir;
    const fs::path our_server = dir / "llama-server";
    fs::copy_file("/bin/sleep", our_server);
    fs::permissions(our_server, fs::perms::owner_all);
    const fs::path pid_file = dir / "llama-server.pid";

    // Another program under the recorded number is never touched.
    test::ChildProcess stranger({"/bin/sleep", "30"});
    test::write_file(pid_file, std::to_string(stranger.pid()) + "\n");
    clear_stale_pid_file(pid_file, our_server);
    EXPECT_FALSE(fs::exists(pid_file));
    EXPECT_FALSE(stranger.wait(200ms).has_value()) << "still running";

    // A server of ours left behind is stopped.
    test::ChildProcess leftover({our_server.string(), "30"});
    ASSERT_TRUE(test::wait_until([&] { return platform::process_executable(leftover.pid()) == our_server; }, 5s));
    test::write_file(pid_file, std::to_string(leftover.pid()));
    clear_stale_pid_file(pid_file, our_server);
    EXPECT_EQ(leftover.wait(5s), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(pid_file));

    test::write_file(pid_file, "not a number");
    clear_stale_pid_file(pid_file, our_server);
    EXPECT_FALSE(fs::exists(pid_file));
    clear_stale_pid_file(pid_file, our_server);  // missing: nothing to do
}

TEST(LocalPorts, AFreePortHasNoListenerUntilSomeoneHoldsIt) {
    const auto port = free_local_port();
    ASSERT_TRUE(port);
    EXPECT_EQ(platform::port_listener(*port, ::getpid()), platform::PortListener::Nobody);
    asio::io_context io;
    asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), *port));
    EXPECT_EQ(platform::port_listener(*port, ::getpid()), platform::PortListener::Process);
}

}  // namespace
}  // namespace norvik
