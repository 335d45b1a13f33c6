/*
 * Checks a path without letting a hung mount block the caller: the check runs on a detached thread
 * and the caller waits for it only until a deadline. A root is claimed before the thread starts
 * and released by that thread, so a check that hangs keeps its root claimed and no second thread
 * piles up on it. A root that stays silent is remembered by the session, which then answers false
 * for it at once.
 */
#include "organizer/destinations/path_probe.h"

#include <condition_variable>
#include <optional>

#include "core/unicode_text.h"
#include "organizer/loggers.h"
#include "platform/named_thread.h"

namespace norvik::organizer {
namespace {

// What the helper thread and the waiting caller share; the thread may
// outlive the wait.
struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<bool> value;
    // Set even when the check threw and left `value` empty, so the caller wakes without waiting
    // for the deadline.
    bool ended = false;
};

}  // namespace

bool PathProbes::claim(const std::string& root, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!released_.wait_until(lock, deadline, [&] { return !in_flight_.contains(root); })) return false;
    in_flight_.insert(root);
    return true;
}

void PathProbes::release(const std::string& root) {
    {
        std::lock_guard lock(mutex_);
        in_flight_.erase(root);
    }
    // Waiters may want different roots, so waking just one could pick a thread whose root is still
    // busy.
    released_.notify_all();
}

bool ProbeSession::probe_folder_alive(const std::filesystem::path& folder) {
    return probe_path_alive(folder, folder, is_existing_folder);
}

bool ProbeSession::probe_path_alive(const std::filesystem::path& path, const std::filesystem::path& root,
                                    const PathCheck& check) {
    const std::string key = root.native();
    {
        std::lock_guard lock(mutex_);
        if (silent_.contains(key)) return false;
    }
    const std::string shown = utf8_lossy(path.native());
    const auto mark_silent = [&] {
        std::lock_guard lock(mutex_);
        silent_.insert(key);
    };
    // One deadline for the whole wait: another check of the root still
    // running eats into it, so the caller never waits longer than the limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    if (!probes_->claim(key, deadline)) {
        commands_log()->warn("{} non risponde: lo considero assente", shown);
        mark_silent();
        return false;
    }
    auto answer = std::make_shared<Answer>();
    // The thread shares ownership of the answer, has its own copies of the key, path and check,
    // and never touches the session, so it can go on after this call has returned.
    auto started = platform::start_detached_thread(
        "norvik-fs-check", [answer, probes = probes_, key, path, check] {
            std::optional<bool> result;
            try {
                result = check(path);
            } catch (...) {
            }
            // Released before the answer is published, so a caller that checks the same root again
            // right away finds it free.
            probes->release(key);
            std::lock_guard lock(answer->mutex);
            answer->value = result;
            answer->ended = true;
            answer->ready.notify_all();
        });
    // No thread exists to release the claim, so it is done here. The root is not marked silent, as
    // it was never asked.
    if (!started) {
        probes_->release(key);
        commands_log()->warn("controllo di {}: {}", shown, started.error().message());
        return false;
    }
    std::unique_lock lock(answer->mutex);
    answer->ready.wait_until(lock, deadline, [&] { return answer->ended; });
    // A false answer is still an answer and leaves the root usable; an empty value, after a
    // timeout or an exception, counts as silence.
    if (answer->value) return *answer->value;
    lock.unlock();
    commands_log()->warn("{} non risponde: lo considero assente", shown);
    mark_silent();
    return false;
}

bool is_existing_folder(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload does not throw on a failed lookup; it returns false.
    return std::filesystem::is_directory(path, ec);
}

bool is_present_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // status follows links, so a link to a folder or to nothing does not count as a file.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace norvik::organizer
