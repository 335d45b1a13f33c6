#include "platform/bound_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include <fmt/format.h>

namespace norvik::platform {
namespace {

ExitStatus status_from_wait(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
    return s;
}

// Everything the child needs, prepared before fork: after it only system calls
// that are safe in a forked copy of a threaded program are made.
struct PreparedSpawn {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string program;
    std::string working_dir;
    int stdin_fd;
    int stdout_fd;
    int stderr_fd;

    explicit PreparedSpawn(const SpawnRequest& launch)
        : program(launch.program.string()), working_dir(launch.working_dir.string()),
          stdin_fd(launch.stdin_fd), stdout_fd(launch.stdout_fd), stderr_fd(launch.stderr_fd) {
        strings.reserve(1 + launch.args.size() + launch.environment.size());
        strings.push_back(program);
        for (const auto& a : launch.args) strings.push_back(a);
        for (const auto& e : launch.environment) strings.push_back(e);
        const std::size_t nargs = 1 + launch.args.size();
        for (std::size_t i = 0; i < nargs; ++i) argv.push_back(strings[i].data());
        argv.push_back(nullptr);
        for (std::size_t i = nargs; i < strings.size(); ++i) envp.push_back(strings[i].data());
        envp.push_back(nullptr);
    }
};

[[noreturn]] void child_fail(int report_fd) {
    const int err = errno;
    ssize_t ignored = ::write(report_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

// Forks and execs; `tie_to_thread` asks for SIGKILL when the forking thread ends.
std::expected<pid_t, IoError> fork_exec(const PreparedSpawn& p, bool tie_to_thread) {
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_in < 0 || null_out < 0) {
        const auto e = IoError::from_errno(errno);
        if (null_in >= 0) ::close(null_in);
        if (null_out >= 0) ::close(null_out);
        return std::unexpected(e);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const auto e = IoError::from_errno(errno);
        ::close(null_in);
        ::close(null_out);
        return std::unexpected(e);
    }
    const int in_fd = p.stdin_fd >= 0 ? p.stdin_fd : null_in;
    const int out_fd = p.stdout_fd >= 0 ? p.stdout_fd : null_out;
    const int err_fd = p.stderr_fd >= 0 ? p.stderr_fd : null_out;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (tie_to_thread) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report[1]);
            if (::getppid() != parent) ::_exit(127);  // the program is already gone
        }
        if (::setpgid(0, 0) != 0) child_fail(report[1]);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) child_fail(report[1]);
        if (!p.working_dir.empty() && ::chdir(p.working_dir.c_str()) != 0) child_fail(report[1]);
        // Nothing of the program's own (sockets, files) leaks into the server.
        if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
        ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
        child_fail(report[1]);
    }
    const int fork_errno = errno;
    ::close(report[1]);
    ::close(null_in);
    ::close(null_out);
    if (pid < 0) {
        ::close(report[0]);
        return std::unexpected(IoError::from_errno(fork_errno));
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(IoError::from_errno(child_errno));
    }
    return pid;
}

// The one thread that forks every bound process, alive until the program
// ends: its end is what tells the kernel to kill the children.
class Launcher {
public:
    Launcher() {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (const std::system_error& e) {
            start_error_ = e.what();
        }
    }
    // A start asked for from now on is refused at once, never left waiting
    // for a thread that has gone.
    ~Launcher() { end(); }

    const std::optional<std::string>& start_error() const { return start_error_; }

    std::expected<pid_t, IoError> spawn(const PreparedSpawn& p) {
        Job job{&p, {}};
        auto result = job.result.get_future();
        {
            std::lock_guard lock(mutex_);
            if (ended_) return std::unexpected(ended());
            jobs_.push_back(&job);
        }
        cv_.notify_all();
        return result.get();
    }

    // The thread's end makes the kernel kill every process it started.
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        if (!thread_.joinable()) return;
        thread_.request_stop();
        cv_.notify_all();
        thread_.join();
    }

private:
    struct Job {
        const PreparedSpawn* spawn;
        std::promise<std::expected<pid_t, IoError>> result;
    };

    void run(std::stop_token stop) {
        ::pthread_setname_np(::pthread_self(), "norvik-spawn");
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
            if (stop.stop_requested()) {
                // The program is ending: a process started now would outlive it.
                for (Job* job : jobs_) job->result.set_value(std::unexpected(ended()));
                jobs_.clear();
                return;
            }
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            job->result.set_value(fork_exec(*job->spawn, true));
            lock.lock();
        }
    }

    static IoError ended() { return IoError::with_text(std::errc::operation_canceled, "il programma si sta chiudendo"); }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job*> jobs_;
    bool ended_ = false;
    std::optional<std::string> start_error_;
    std::jthread thread_;
};

class Collector;
Collector& collector();

Launcher& launcher() {
    // The collector is made first so that it ends after the launcher: every
    // process started until the launcher's end is watched by one that is
    // still there.
    (void)collector();
    static Launcher instance;
    return instance;
}

}  // namespace

std::string ExitStatus::describe() const {
    if (signal != 0) {
        const char* abbrev = ::sigabbrev_np(signal);
        return abbrev ? fmt::format("segnale {} ({})", signal, abbrev) : fmt::format("segnale {}", signal);
    }
    return fmt::format("codice di uscita {}", code);
}

bool ExitStatus::ended_from_outside() const {
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

// One side process as its owner and the collector both see it. Every wait
// for it happens under `mutex`, so it is collected exactly once and a signal
// never reaches a process id that has been given to another.
struct ChildState {
    explicit ChildState(pid_t p) : pid(p) {}
    ~ChildState() {
        if (pidfd >= 0) ::close(pidfd);
    }
    ChildState(const ChildState&) = delete;
    ChildState& operator=(const ChildState&) = delete;

    // Collects the process when it has ended; the mutex is held. False while
    // it runs, or when the wait failed (`error`).
    bool reap_locked() {
        if (reaped) return true;
        int raw = 0;
        const pid_t r = ::waitpid(pid, &raw, WNOHANG);
        error = r < 0 ? errno : 0;
        if (r == 0 || (r < 0 && error != ECHILD)) return false;
        finish(r == pid ? std::optional(status_from_wait(raw)) : std::nullopt);
        return true;
    }

    // Records the end; none when someone else collected the process.
    void finish(std::optional<ExitStatus> s) {
        reaped = true;
        status = s;
        error = 0;
    }

    const pid_t pid;
    int pidfd = -1;  // readable once the process has ended; -1 where the system has none
    std::mutex mutex;
    std::optional<ExitStatus> status;
    bool reaped = false;
    int error = 0;  // of the last wait that failed
};

namespace {

// One thread, started with the first side process, that waits for every
// running side process to end and collects it then.
class Collector {
public:
    ~Collector() {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) return;
        stop_ = true;
        lock.unlock();
        wake();
        thread_.join();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    // Where the system cannot watch a process (no pidfd), only its owner's
    // own waits collect it.
    void watch(const std::shared_ptr<ChildState>& child) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child->pid, 0));  // close-on-exec
        if (pidfd < 0) return;
        std::lock_guard lock(mutex_);
        if (!thread_.joinable() && !start()) {
            ::close(pidfd);
            return;
        }
        child->pidfd = pidfd;
        arrived_.push_back(child);
        wake();
    }

private:
    bool start() {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) return false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            ::close(wake_fd_);
            wake_fd_ = -1;
            return false;
        }
        return true;
    }

    void wake() {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
        (void)ignored;
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "norvik-reap");
        std::vector<std::shared_ptr<ChildState>> running;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                for (auto& child : arrived_) running.push_back(std::move(child));
                arrived_.clear();
            }
            fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
            for (const auto& child : running) fds.push_back({child->pidfd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                ssize_t ignored = ::read(wake_fd_, &count, sizeof count);
                (void)ignored;
            }
            std::erase_if(running, [&](const std::shared_ptr<ChildState>& child) {
                const auto it = std::ranges::find(fds, child->pidfd, &pollfd::fd);
                if (it == fds.end() || it->revents == 0) return false;
                std::lock_guard lock(child->mutex);
                return child->reap_locked() || (child->error != 0 && child->error != EINTR);
            });
        }
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<ChildState>> arrived_;
    bool stop_ = false;
    int wake_fd_ = -1;
    std::thread thread_;
};

Collector& collector() {
    static Collector instance;
    return instance;
}

}  // namespace

BoundProcess::BoundProcess(pid_t pid) : pid_(pid), state_(std::make_shared<ChildState>(pid)) {
    collector().watch(state_);
}

BoundProcess::~BoundProcess() {
    // Without a collector, a process handed over unreaped is collected when
    // it has already ended; otherwise it ends by itself or with the program.
    if (state_->pidfd < 0) try_wait();
}

std::expected<std::optional<ExitStatus>, IoError> BoundProcess::try_wait() {
    std::lock_guard lock(state_->mutex);
    if (state_->reap_locked()) return state_->status;
    if (state_->error != 0) return std::unexpected(IoError::from_errno(state_->error));
    return std::optional<ExitStatus>{};
}

std::optional<ExitStatus> BoundProcess::wait() {
    if (state_->pidfd >= 0) {
        // Awaited on the process's own descriptor, which stays valid after the
        // collector took it; its status is then the one recorded.
        pollfd p{state_->pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->reap_locked()) return state_->status;
    }
    // Blocking outside the lock, so that a stop can still be sent meanwhile.
    // Should the collector take the process first, this wait finds no child
    // and the recorded status stands.
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) state_->finish(r == pid_ ? std::optional(status_from_wait(raw)) : std::nullopt);
    return state_->status;
}

std::expected<void, IoError> BoundProcess::terminate(int sig) {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return {};
    if (::kill(-pid_, sig) == 0 || errno == ESRCH) return {};
    return std::unexpected(IoError::from_errno(errno));
}

std::expected<SpawnResult, IoError> spawn_bound_process(const SpawnRequest& launch) {
    const PreparedSpawn prepared(launch);
    SpawnResult result;
    std::expected<pid_t, IoError> pid;
    Launcher& l = launcher();
    if (l.start_error()) {
        result.bind_error = "thread di avvio non disponibile: " + *l.start_error();
        pid = fork_exec(prepared, false);
    } else {
        pid = l.spawn(prepared);
    }
    if (!pid) return std::unexpected(pid.error());
    result.process = std::make_unique<BoundProcess>(*pid);
    return result;
}

void end_bound_processes() { launcher().end(); }

void prepare_bound_processes() { (void)launcher(); }

std::optional<std::filesystem::path> process_executable(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
    if (ec) return std::nullopt;
    std::string text = target.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

}  // namespace norvik::platform
