/*
 * Times two sides in alternating rounds and condenses the rounds into percentiles and printed
 * rows. run_side_by_side drives the rounds and calls two TimedRun functions, which can be built
 * from time_call, time_process, time_forked or time_forked_after. These report failure as an empty
 * optional, and the first one ends the case with the earlier rounds kept. The print functions then
 * turn a SideBySide into a table row.
 */
#include "side_by_side.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "run_quiet.h"

namespace norvik::bench {
namespace {

using Clock = std::chrono::steady_clock;

Percentiles figures_of(const std::vector<double>& values) { return {percentile(values, 0.50), percentile(values, 0.99)}; }

}  // namespace

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index. For 20 values p50 is 9.5 + 0.5, index 10, and p99 is
    // 18.81 + 0.5, cut to 19, the largest.
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

Percentiles SideBySide::ours_figures() const { return figures_of(ours); }
Percentiles SideBySide::tool_figures() const { return figures_of(tool); }
// Percentiles of the per-round ratios, which can differ from the ratio of the two sides'
// percentiles.
Percentiles SideBySide::ratio_figures() const { return figures_of(ratio); }

SideBySide run_side_by_side(const RoundPlan& plan, const TimedRun& ours, const TimedRun& tool) {
    SideBySide out;
    // Warm-up rounds carry negative numbers: one warm-up and 20 rounds run from -1 to 19.
    for (int round = -plan.warm_up; round < plan.rounds; ++round) {
        // When prepare fails the loop ends at once, without a clean_up for that round.
        if (plan.prepare && !plan.prepare()) {
            out.failed = true;
            break;
        }
        // Even rounds start with Norvik, odd ones with the tool.
        const bool ours_first = (round + plan.warm_up) % 2 == 0;
        std::optional<double> a, b;
        // The alternation counts warm-up rounds as well: after one warm-up, the first kept round
        // starts with the tool.
        if (ours_first) {
            a = ours();
            b = tool();
        } else {
            b = tool();
            a = ours();
        }
        // Runs before the check below, so a round in which a side failed is still cleaned up.
        if (plan.clean_up) plan.clean_up();
        if (!a || !b) {
            out.failed = true;
            break;
        }
        // Placed after the failure check, so a failing warm-up round fails the case as well.
        if (round < 0) continue;
        out.ours.push_back(*a);
        out.tool.push_back(*b);
        // A tool time of zero gives the ratio 0 instead of a division by zero.
        out.ratio.push_back(*b > 0 ? *a / *b : 0);
    }
    return out;
}

std::optional<double> time_call(const std::function<bool()>& call) {
    const auto start = Clock::now();
    if (!call()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<double> time_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    return time_call([&] { return run_quiet(argv, extra_env); });
}

std::optional<double> time_forked(const std::function<int()>& work) {
    // Buffered output would otherwise be copied into the child, and its flush could write it to an
    // open file twice.
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const int code = work();
        // _exit leaves stdio buffers unwritten, so files that work wrote through stdio are flushed
        // here, inside the timing.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // An exit status keeps the low 8 bits, so work should return codes from 0 to 255: 256 would
    // arrive as 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ms;
}

// Parent and child talk in single bytes: the child sends 'r' once prepared and waits, the parent
// starts its clock and sends 'g', and the child answers 'd' when work returned 0. An 'x' or a
// closed pipe means failure.
std::optional<double> time_forked_after(const std::function<bool()>& prepare, const std::function<int()>& work) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char said = prepare() ? 'r' : 'x';
        char go = 0;
        if (::write(from_child[1], &said, 1) != 1 || said != 'r' || ::read(to_child[0], &go, 1) != 1) ::_exit(1);
        said = work() == 0 ? 'd' : 'x';
        std::fflush(nullptr);
        ::_exit(::write(from_child[1], &said, 1) == 1 && said == 'd' ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // With the child's ends closed on this side, a child that dies early makes the reads return 0
    // instead of blocking for good.
    std::optional<double> took;
    char said = 0;
    if (pid > 0 && ::read(from_child[0], &said, 1) == 1 && said == 'r') {
        const auto start = Clock::now();
        const char go = 'g';
        if (::write(to_child[1], &go, 1) == 1 && ::read(from_child[0], &said, 1) == 1 && said == 'd') {
            // The clock stops at the 'd', so the child's flush and exit are not counted.
            took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    ::close(to_child[1]);
    ::close(from_child[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    // If the fork failed, status is still 0 and passes this test, but took is empty and the result
    // is nothing all the same.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return took;
}

double children_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // Seconds and microseconds both become milliseconds: 2 s and 500000 us give 2500.
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void print_head(const std::string& what) {
    std::printf("%-40s %6s %11s %11s %11s %11s %8s %8s\n", what.c_str(), "rounds", "norvik p50", "norvik p99",
                "tool p50", "tool p99", "ratio", "ratio99");
}

void print_row(const std::string& name, const SideBySide& r) {
    const auto n = r.ours_figures(), t = r.tool_figures(), q = r.ratio_figures();
    std::printf("%-40s %6zu %8.2f ms %8.2f ms %8.2f ms %8.2f ms %7.2fx %7.2fx%s\n", name.c_str(), r.ours.size(), n.p50,
                n.p99, t.p50, t.p99, q.p50, q.p99, r.failed ? "  (failed)" : "");
    // Shows the row while the next case is still running.
    std::fflush(stdout);
}

void print_legend(const std::string& tool_words) {
    std::printf("ratio = Norvik's time / %s's time in the same round (median and p99 of the rounds; below 1 Norvik is "
                "faster); the two sides alternate which goes first, preparation and clean-up are outside the timing\n",
                tool_words.c_str());
}

}  // namespace norvik::bench
