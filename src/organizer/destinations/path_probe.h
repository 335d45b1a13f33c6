#pragma once
// Checks of drives and shares that may not answer: each runs on a short-lived
// thread "norvik-fs-check" and the caller waits at most 3 seconds. A root
// with a check still running is not checked again until that check ends, so
// a hung mount never piles up threads; within one batch a root that did not
// answer, or had a check pending, counts as absent from then on.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace norvik::organizer {

using PathCheck = std::function<bool(const std::filesystem::path&)>;

// The roots with a check in flight, for the whole run.
class PathProbes {
public:
    // Waits until no check of `root` runs, at most until `deadline`; true
    // when the caller then owns the root's one check.
    bool claim(const std::string& root, std::chrono::steady_clock::time_point deadline);
    void release(const std::string& root);

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> in_flight_;
};

// One batch's (or one destination's) view of the roots.
class ProbeSession {
public:
    explicit ProbeSession(std::shared_ptr<PathProbes> probes,
                          std::chrono::milliseconds timeout = std::chrono::seconds(3))
        : probes_(std::move(probes)), timeout_(timeout) {}

    // The check's answer for `path`, run on a helper thread; false when no
    // answer comes within the time limit (a check of `root` still running
    // elsewhere counts against it), the thread cannot start, or `root` is
    // silent. `root` is the drive or mount that may hang.
    bool probe_path_alive(const std::filesystem::path& path, const std::filesystem::path& root, const PathCheck& check);
    // probe_path_alive of the folder itself, checking that it is a folder.
    bool probe_folder_alive(const std::filesystem::path& folder);

private:
    std::shared_ptr<PathProbes> probes_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::set<std::string> silent_;
};

// The path names an existing folder (links followed).
bool is_existing_folder(const std::filesystem::path& path);
// The path's metadata can be read (links followed) and it is not a folder.
bool is_present_file(const std::filesystem::path& path);

}  // namespace norvik::organizer
