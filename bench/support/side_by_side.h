#pragma once
// Rounds of Norvik beside a standard tool, timed the same way on both sides:
// each round prepares outside the timing, runs the two sides in an order
// that alternates round by round (so a busy machine weighs on both alike),
// and cleans up outside the timing. The figures are each side's p50 and p99
// and the ratio of every round (Norvik / tool), whose median is the number
// to quote: below 1 Norvik is faster.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvik::bench {

// One run of a side: its time in milliseconds, or nothing when it failed.
using TimedRun = std::function<std::optional<double>()>;

struct RoundPlan {
    int rounds = 20;   // at least 20 for the figures to mean anything
    int warm_up = 1;   // untimed rounds first (page cache, first-call costs)
    std::function<bool()> prepare;   // before each round, untimed; false fails the case
    std::function<void()> clean_up;  // after each round, untimed
};

struct Percentiles {
    double p50 = 0, p99 = 0;
};

struct SideBySide {
    std::vector<double> ours, tool, ratio;  // ms, ms, ours / tool, one per round
    bool failed = false;

    Percentiles ours_figures() const;
    Percentiles tool_figures() const;
    Percentiles ratio_figures() const;
};

// The nearest-rank percentile `p` (0..1) of `values`; 0 when there are none.
double percentile(std::vector<double> values, double p);

SideBySide run_side_by_side(const RoundPlan& plan, const TimedRun& ours, const TimedRun& tool);

// The time of `call` when it returns true.
std::optional<double> time_call(const std::function<bool()>& call);

// A program run with its output thrown away, timed from its start to its
// exit; nothing when it could not start or did not exit with 0.
std::optional<double> time_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// `work` run in a child forked from this program, its output thrown away,
// timed from the fork to the child's exit like a program started with
// time_process; nothing when it does not return 0. The child starts with the
// code already loaded, as the running app holds it: what is timed is the work
// and the cost of a process, not the loading of a program's libraries.
std::optional<double> time_forked(const std::function<int()>& work);

// `prepare` and then `work` run in a child forked from this program, only
// `work` timed: from the moment the child, prepared, is told to go, to the
// moment `work` returns. For a user's wait inside a running program (the
// program's state set up first, outside the timing), timed as a started
// tool is; nothing when either fails (prepare false, work not 0).
std::optional<double> time_forked_after(const std::function<bool()>& prepare, const std::function<int()>& work);

// The processor time, user and system, of every child this process has
// waited for so far: the difference around a run is the run's own.
double children_cpu_ms();

// The column heads of print_row, once before the rows.
void print_head(const std::string& what = "case");
// "<name>  rounds  norvik p50/p99  tool p50/p99  ratio p50/p99", ms.
void print_row(const std::string& name, const SideBySide& result);
// The closing line that says how to read the ratio.
void print_legend(const std::string& tool_words);

}  // namespace norvik::bench
