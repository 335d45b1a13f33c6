#pragma once
// The model downloads of a run: the one download record with its progress,
// the last failure, the last percentage the pet said, and the tasks still
// running (a cancelled one included) so that no two touch the same files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "core/async_lock.h"
#include "core/model_catalogue.h"

namespace norvik {

// Who waits on a download to speak of it next: nobody (the start, the
// welcome, the settings), a drop of files, or a chat message. A download that
// fails at once answers that one, and says what will happen next for them.
enum class DownloadAsker { nobody, files, chat };

// One download task: cancelled cooperatively, awaited until it has ended.
struct DownloadTask : std::enable_shared_from_this<DownloadTask> {
    explicit DownloadTask(const asio::any_io_executor& ex, std::string file)
        : strand(asio::make_strand(ex)), retry_timer(strand), under_way(ex), finished(ex), file_name(std::move(file)) {}

    // Stops the task at its next wait; its files stay as they are.
    void cancel();

    std::atomic<bool> cancelled{false};
    asio::strand<asio::any_io_executor> strand;  // the task runs here
    asio::steady_timer retry_timer;
    OnceEvent under_way;  // the first bytes came: the server answered
    OnceEvent finished;
    std::string file_name;  // the model file it writes
    std::atomic<DownloadAsker> asker{DownloadAsker::nobody};  // who waits to hear how it began
    std::optional<std::string> failure_said;  // under ModelDownloads::error_mutex; set before `finished`
};

struct DownloadState {
    ModelConfig model;
    std::string id;  // the model's sha256 as stored
    std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> window_start;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::shared_ptr<DownloadTask> task;
    bool retrying = false;
};

// The view of a download that the hardware report carries.
struct DownloadProgress {
    std::string id;  // "ministral-3b", "ministral-8b" or "personalizzato"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::uint64_t> eta_secs;
    std::optional<std::uint64_t> speed_bps;
    bool retrying = false;
    bool operator==(const DownloadProgress&) const = default;
};

DownloadProgress make_progress_view(const DownloadState& state, std::chrono::steady_clock::time_point now);

class ModelDownloads {
public:
    static constexpr std::uint32_t kNoPercent = 0xFFFFFFFF;

    std::mutex mutex;  // the download lock
    std::optional<DownloadState> current;

    std::mutex error_mutex;
    std::optional<std::pair<std::string, std::string>> last_error;  // (id, message)

    std::atomic<std::uint32_t> percent_said{kNoPercent};

    std::optional<DownloadProgress> progress_view();
    // Removes the record when it still carries this id.
    void clear_progress(const std::string& id);
    // Under the download lock, for the record with this id.
    void set_retrying(const std::string& id, bool flag);
    // Cancels and forgets the running download when `should` says so.
    template <class Pred>
    void abort_current_if(Pred should) {
        std::lock_guard lock(mutex);
        if (current && should(*current)) {
            if (current->task) current->task->cancel();
            current.reset();
        }
    }

    // Tasks that have not ended yet, newest last.
    void track(const std::shared_ptr<DownloadTask>& task);
    void untrack(const DownloadTask* task);
    std::vector<std::shared_ptr<DownloadTask>> live_tasks_for(const std::string& file_name, const DownloadTask* except);

private:
    std::mutex live_mutex_;
    std::vector<std::shared_ptr<DownloadTask>> live_;
};

}  // namespace norvik
