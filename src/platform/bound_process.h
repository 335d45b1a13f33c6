#pragma once
// Side processes that end with the program: each one runs in its own process
// group and receives SIGKILL when the program goes away, because it is created
// from one long-lived launcher thread that asks the kernel for exactly that.
// Each one is collected as soon as it ends, whether its owner is waiting for
// it, holds it idle or has let it go: an ended side process never lingers as
// a zombie.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/io_error.h"

namespace norvik::platform {

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> args;         // after the program name
    std::vector<std::string> environment;  // the whole environment, "NAME=value"
    std::filesystem::path working_dir;     // empty: the caller's
    int stdin_fd = -1;                     // -1: the null device
    int stdout_fd = -1;                    // -1: the null device
    int stderr_fd = -1;                    // -1: the null device
};

struct ExitStatus {
    int code = 0;    // when the process returned
    int signal = 0;  // when a signal ended it
    // "codice di uscita 1" or "segnale 9 (KILL)".
    std::string describe() const;
    // Ended by a signal that asks a process to stop (someone ending it, or the
    // system short of memory), not by one raised on a fault of its own.
    bool ended_from_outside() const;
};

struct ChildState;

class BoundProcess {
public:
    explicit BoundProcess(pid_t pid);
    ~BoundProcess();
    BoundProcess(const BoundProcess&) = delete;
    BoundProcess& operator=(const BoundProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Without waiting: none while it runs, its status once it has exited.
    std::expected<std::optional<ExitStatus>, IoError> try_wait();
    // Waits without limit; none when the status cannot be read.
    std::optional<ExitStatus> wait();
    // Sends `sig` to the whole process group while the process is not reaped.
    // A process that is already gone is no error.
    std::expected<void, IoError> terminate(int sig);

private:
    pid_t pid_;
    std::shared_ptr<ChildState> state_;  // shared with the collector while the process runs
};

struct SpawnResult {
    std::unique_ptr<BoundProcess> process;
    // Why the process could not be tied to the program's life; it runs anyway.
    std::optional<std::string> bind_error;
};

// Starts the program with exactly the given environment, standard input from
// the null device unless another is given, in a process group of its own.
std::expected<SpawnResult, IoError> spawn_bound_process(const SpawnRequest& launch);

// For the program's exit: every bound process still running is killed now
// (a reading that waits for a PDF helper then ends at once instead of at its
// time budget), and no other is started from then on.
void end_bound_processes();

// Makes the launcher of bound processes now, if it is not there yet. Static
// objects end in the reverse order of their making, so a static object that
// starts bound processes from a thread of its own calls this first in its
// constructor: the launcher then ends after it, and never under its thread.
void prepare_bound_processes();

// The executable a process runs, from /proc/<pid>/exe; none when the process
// does not exist or belongs to someone we may not look at.
std::optional<std::filesystem::path> process_executable(pid_t pid);

}  // namespace norvik::platform
