#pragma once
// Starts a program for a test, with its own environment, and waits for it.
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvik::test {

class ChildProcess {
public:
    // `env` entries replace or add variables; a value of std::nullopt removes one.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    void signal(int sig) const;
    // Exit code, or 128 + signal; nullopt when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Everything written to standard error so far (after wait: all of it).
    std::string stderr_text();

private:
    int pid_ = -1;
    int stderr_fd_ = -1;
    std::string err_;
    bool reaped_ = false;
};

// Polls `pred` until it holds or the time is up, less often the longer it
// waits (at most 200 ms apart).
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace norvik::test
