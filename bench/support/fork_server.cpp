/*
 * Keeps a small forked process that runs the work in a fresh child per request and reports its
 * times. ForkServer::time sends the arguments down one pipe and blocks until a fixed-size Timed
 * comes back on the other, so one request is in flight at a time. Closing the request pipe is the
 * signal to stop. Apart from this, bind_symbols_now restarts the program with its symbols bound
 * early.
 */
#include "fork_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "side_by_side.h"

namespace norvik::bench {
namespace {

// Tells the restarted program from the first start, which keeps bind_symbols_now from starting it
// again without end.
constexpr const char* kBoundMark = "NORVIK_BENCH_SYMBOLS_BOUND";

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        // Zero means the other end is closed; through read_request this is what ends the server's
        // loop.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A request: the count of arguments, then each one's length and bytes.
bool write_request(int fd, const std::vector<std::string>& args) {
    const auto count = static_cast<std::uint32_t>(args.size());
    if (!write_all(fd, &count, sizeof count)) return false;
    for (const auto& a : args) {
        // Lengths travel as raw 32-bit values, which both ends read alike because they are forks
        // of one program. The arguments "ab" and "c" make 4 + 4 + 2 + 4 + 1 = 15 bytes.
        const auto size = static_cast<std::uint32_t>(a.size());
        if (!write_all(fd, &size, sizeof size) || !write_all(fd, a.data(), a.size())) return false;
    }
    return true;
}

std::optional<std::vector<std::string>> read_request(int fd) {
    std::uint32_t count = 0;
    if (!read_all(fd, &count, sizeof count)) return std::nullopt;
    std::vector<std::string> args(count);
    for (auto& a : args) {
        std::uint32_t size = 0;
        if (!read_all(fd, &size, sizeof size)) return std::nullopt;
        a.resize(size);
        if (!read_all(fd, a.data(), size)) return std::nullopt;
    }
    return args;
}

// The server: one timed child a request, until the bench closes its end.
[[noreturn]] void serve(const ForkedWork& work, int requests, int answers) {
    while (const auto args = read_request(requests)) {
        // time_forked waits for its child, so the child's processor time is in the total by the
        // second reading and the difference belongs to this run.
        const double cpu_before = children_cpu_ms();
        const auto ms = time_forked([&] { return work(*args); });
        // An optional cannot cross the pipe as bytes, so -1 stands for a failed run and time()
        // turns it back into nothing.
        const ForkServer::Timed answer{ms ? *ms : -1, children_cpu_ms() - cpu_before};
        if (!write_all(answers, &answer, sizeof answer)) break;
    }
    ::_exit(0);
}

}  // namespace

ForkServer::ForkServer(ForkedWork work) {
    int to_server[2], from_server[2];
    // Close-on-exec keeps these ends out of programs the bench starts; a stray copy of the write
    // end would hide the end of requests from the server.
    if (::pipe2(to_server, O_CLOEXEC) != 0) return;
    if (::pipe2(from_server, O_CLOEXEC) != 0) {
        ::close(to_server[0]);
        ::close(to_server[1]);
        return;
    }
    // Output still buffered here would be copied into the server and written a second time by its
    // own flushes.
    std::fflush(nullptr);
    pid_ = ::fork();
    // The server must drop its copy of the request pipe's write end, or it would wait for itself
    // and miss the end.
    if (pid_ == 0) {
        ::close(to_server[1]);
        ::close(from_server[0]);
        serve(work, to_server[0], from_server[1]);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    requests_ = to_server[1];
    answers_ = from_server[0];
    if (pid_ < 0) {
        ::close(requests_);
        ::close(answers_);
        requests_ = answers_ = -1;
    }
}

ForkServer::~ForkServer() {
    if (pid_ <= 0) return;
    ::close(requests_);  // the server reads the end and leaves
    ::close(answers_);
    // Waiting comes after the close, since the server leaves only once its read ends.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::optional<ForkServer::Timed> ForkServer::time(const std::vector<std::string>& args) {
    if (pid_ <= 0 || !write_request(requests_, args)) return std::nullopt;
    Timed answer{-1, 0};
    if (!read_all(answers_, &answer, sizeof answer) || answer.ms < 0) return std::nullopt;
    return answer;
}

void bind_symbols_now(char** argv) {
    if (std::getenv(kBoundMark)) {
        ::unsetenv("LD_BIND_NOW");
        ::unsetenv(kBoundMark);
        return;
    }
    // The program's own path, so that it keeps its name in ps and perf.
    char self[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    ::setenv("LD_BIND_NOW", "1", 1);
    ::setenv(kBoundMark, "1", 1);
    ::execv(self, argv);
    // Not started again: the bench goes on with lazy binding.
    ::unsetenv("LD_BIND_NOW");
    ::unsetenv(kBoundMark);
}

}  // namespace norvik::bench
