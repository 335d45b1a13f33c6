#pragma once
// One running copy per user: a lock on a per-user file decides who is first;
// a later start hands its arguments to the first through a local socket and
// ends. The first hears of every later start on its main loop.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvik::platform {

struct SecondStart {
    std::vector<std::string> args;
    std::string working_dir;
};

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when the socket could not be made: the lock still holds, but a
    // later start cannot wake this one.
    bool can_be_woken() const { return listen_fd_ >= 0; }

private:
    friend struct SingleInstanceAccess;
    SingleInstance() = default;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(SecondStart)> on_second_start_;
};

struct InstanceClaim {
    // Set when this process is the first; keep it for the life of the process.
    std::unique_ptr<SingleInstance> first;
    // Set when another process is running: this start was handed over to it
    // (or it did not answer) and this process should end.
    bool handed_over = false;
    std::string note;  // why the hand-over did not reach the first, if so
};

// Claims the single instance in `dir` (a private per-user folder). The
// callback runs on the main loop of this process for every later start.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& dir,
                                                               const std::vector<std::string>& args,
                                                               std::function<void(SecondStart)> on_second_start);

}  // namespace norvik::platform
