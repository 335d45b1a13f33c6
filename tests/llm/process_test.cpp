// Side processes: their group, the stop with its reaper thread, and the pid file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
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

// A folder every user may enter, for a server copy another user runs.
class SharedDir {
public:
    SharedDir() {
        char name[] = "/tmp/norvik-shared-XXXXXX";
        path_ = ::mkdtemp(name) ? fs::path(name) : fs::path();
        if (!path_.empty()) fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ~SharedDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The recorded number may name a server run from our own executable that is
// not a leftover of ours: another user's, or one started under the number
// since the file was written (by another run of ours, a demo beside). Both
// keep running; the file goes.
TEST(StalePidFile, StopsNoServerOfAnotherUserNorOneStartedSince) {
    SharedDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path our_server = dir.path() / "llama-server";
    fs::copy_file("/bin/sleep", our_server);
    fs::permissions(our_server, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path pid_file = dir.path() / "llama-server.pid";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool written_before_start;
    };
    const Case cases[] = {
        {"a server of another user", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      our_server.string(), "30"}, false},
        {"a server started after the file was written", {our_server.string(), "30"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.argv[0] == "/usr/bin/setpriv" && (::getuid() != 0 || !fs::exists(c.argv[0]))) {
            std::cout << "skipped (it needs root and setpriv to run as another user): " << c.name << "\n";
            continue;
        }
        test::ChildProcess server(c.argv);
        ASSERT_TRUE(test::wait_until([&] { return platform::process_executable(server.pid()) == our_server; }, 30s));
        test::write_file(pid_file, std::to_string(server.pid()));
        // Moved back from the time the kernel gave it: the tests' own clock
        // may be shifted, the file system's and the process table's are not.
        if (c.written_before_start) fs::last_write_time(pid_file, fs::last_write_time(pid_file) - 1h);
        clear_stale_pid_file(pid_file, our_server);
        EXPECT_FALSE(server.wait(200ms).has_value()) << "still running";
        EXPECT_FALSE(fs::exists(pid_file));
        server.signal(SIGKILL);
        server.wait(30s);
    }
}

// The clean-up on a thread of its own: one that never comes back shows as a
// failure, not as a test that never ends.
template <class F>
bool returns_in_time(F work) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([done, work] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(60s) == std::future_status::ready;
}

long peak_memory_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whatever stands at the pid file's name but a small regular file is neither
// waited on nor read whole: the clean-up goes on at once, its memory stays
// small, and the name goes.
TEST(StalePidFile, NamesThatAreNoPidFileAreRemovedUnread) {
    test::TempDir dir;
    const fs::path our_server = dir / "llama-server";
    const fs::path pid_file = dir / "llama-server.pid";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(pid_file.c_str(), 0600), 0); }},
        {"a sparse file of 256 MiB",
         [&] {
             test::write_file(pid_file, "4242");
             fs::resize_file(pid_file, 256u << 20);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const long before = peak_memory_kib();
        ASSERT_TRUE(returns_in_time([&] { clear_stale_pid_file(pid_file, our_server); })) << "the clean-up waits";
        EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB more at the peak";
        EXPECT_FALSE(fs::exists(fs::symlink_status(pid_file)));
    }

    // After a server's end the file is read again, to remove it when it still
    // names that server: a FIFO there holds nothing up and stays.
    auto child = spawn({}, "/bin/true");
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    ASSERT_EQ(::mkfifo(pid_file.c_str(), 0600), 0);
    ASSERT_TRUE(returns_in_time([&] { wait_child_exit(*child, pid, pid_file); })) << "the end waits";
    EXPECT_TRUE(fs::exists(fs::symlink_status(pid_file)));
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
