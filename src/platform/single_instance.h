#pragma once
// One running copy per session and per data folder: a lock on a file in the
// session's private folder and one on a file in the data folder decide who is
// first; a later start hands its arguments to the first through a local
// socket and ends. The data folder's lock file names that socket, so a start
// from another session of the same user (another login, or one without a
// runtime folder) finds the first as well; where that folder keeps no locks
// (a network file system), a lock file made by exclusive creation stands in.
// The data folder's lock needs no session folder: without one it is still
// taken, and a later start that cannot be handed over is refused. The first
// hears of every later start on its main loop, which never waits for the one
// who calls, and acts only on a whole message from a caller still waiting
// for its answer.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"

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

    // A later start being heard: what it has sent so far.
    struct Caller;

private:
    friend struct SingleInstanceAccess;
    SingleInstance();
    int lock_fd_ = -1;
    int data_lock_fd_ = -1;
    std::optional<CreatedLock> created_lock_;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(SecondStart)> on_second_start_;
    std::vector<std::unique_ptr<Caller>> callers_;
};

struct InstanceClaim {
    // Set when this process is the first; keep it for the life of the process.
    std::unique_ptr<SingleInstance> first;
    // Set when another process is running: this start was handed over to it
    // (or did not reach it) and this process should end.
    bool handed_over = false;
    // Why the hand-over did not reach the first, if so: words for the user.
    std::string note;
    // The first was heard to be busy with other starts the whole time: it
    // runs and is well, a start a moment later reaches it.
    bool first_busy = false;
    // The computer whose copy holds the data folder, when it is another one:
    // nothing can be handed over there. Its name as that computer wrote it,
    // and the file that says so, which is left behind if that computer is
    // gone for good.
    std::optional<std::string> open_on_host;
    std::filesystem::path host_lock_file;
    // Why the session's own lock was not taken, if so: the data folder's
    // lock still keeps one copy on it, but starts of this session reach the
    // first only through it.
    std::string session_lock_error;
    // Why the data folder is not locked, if so: another session's copy
    // could then run on the same folder.
    std::string data_lock_error;
};

// Claims the single instance in `dir` (the session's private per-user
// folder; none when the session has none) and on `data_lock` (a file in the
// data folder, created when missing). The callback runs on the main loop of
// this process for every later start. An error: nothing can keep a second
// copy off the data folder (its file system keeps no locks and the file that
// stands in cannot be made), so this start must not go on; why, for the user.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::optional<std::filesystem::path>& dir,
                                                               const std::filesystem::path& data_lock,
                                                               const std::vector<std::string>& args,
                                                               std::function<void(SecondStart)> on_second_start);

// Whether a first copy holds the single instance in `dir` now. Read from the
// system's table of locks: the question takes no lock itself, which a start
// made at that very moment would take for a running copy.
bool first_copy_runs(const std::filesystem::path& dir);

}  // namespace norvik::platform
