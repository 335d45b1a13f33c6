/*
 * Holds the shared bookkeeping of downloads: cancelling a task, the figures pages show, and the
 * list of tasks still running. The current record is guarded by mutex and the live list by
 * live_mutex_, so a cancelled task can stay listed after its record is gone.
 */
#include "llm/download/model_downloads.h"

#include <cmath>

#include <asio/post.hpp>

namespace norvik {

void DownloadTask::cancel() {
    cancelled.store(true);
    // The timer belongs to the task's strand; only that strand touches it.
    asio::post(strand, [self = shared_from_this()] { self->retry_timer.cancel(); });
}

DownloadProgress make_progress_view(const DownloadState& state, std::chrono::steady_clock::time_point now) {
    DownloadProgress view;
    const auto entry = catalogue_entry_by_digest(state.id);
    // A digest outside the catalogue belongs to a model the user configured.
    view.id = entry ? std::string(entry->id) : std::string("personalizzato");
    view.done = state.done;
    view.total = state.total;
    view.retrying = state.retrying;
    // Requiring progress since the window opened keeps the rate above zero, so the division for
    // the remaining time is sound.
    if (state.window_start && !state.retrying && state.done > state.window_start->second &&
        now >= state.window_start->first) {
        const double elapsed = std::chrono::duration<double>(now - state.window_start->first).count();
        if (elapsed >= 3.0) {
            // With 30000000 bytes in 10 seconds the rate is 3000000; 60000000 bytes left then give
            // 20 seconds.
            const double rate = static_cast<double>(state.done - state.window_start->second) / elapsed;
            view.speed_bps = static_cast<std::uint64_t>(rate);
            const std::uint64_t left = state.done >= state.total ? 0 : state.total - state.done;
            const double eta = std::ceil(static_cast<double>(left) / rate);
            // The bound is 2^64; converting a double that large to uint64 is undefined, so it is
            // capped first.
            view.eta_secs = eta >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<std::uint64_t>(eta);
        }
    }
    return view;
}

std::optional<DownloadProgress> ModelDownloads::progress_view() {
    std::lock_guard lock(mutex);
    if (!current) return std::nullopt;
    return make_progress_view(*current, std::chrono::steady_clock::now());
}

void ModelDownloads::clear_progress(const std::string& id) {
    std::lock_guard lock(mutex);
    // A task ending late must not erase its successor's record.
    if (current && current->id == id) current.reset();
}

void ModelDownloads::set_retrying(const std::string& id, bool flag) {
    std::lock_guard lock(mutex);
    if (current && current->id == id) {
        current->retrying = flag;
        current->window_start.reset();
    }
}

void ModelDownloads::track(const std::shared_ptr<DownloadTask>& task) {
    std::lock_guard lock(live_mutex_);
    live_.push_back(task);
}

void ModelDownloads::untrack(const DownloadTask* task) {
    std::lock_guard lock(live_mutex_);
    std::erase_if(live_, [&](const auto& t) { return t.get() == task; });
}

// Returns owning copies, so callers can await the tasks after the lock is released.
std::vector<std::shared_ptr<DownloadTask>> ModelDownloads::live_tasks_for(const std::string& file_name,
                                                                           const DownloadTask* except) {
    std::lock_guard lock(live_mutex_);
    std::vector<std::shared_ptr<DownloadTask>> out;
    for (const auto& t : live_) {
        if (t.get() != except && t->file_name == file_name) out.push_back(t);
    }
    return out;
}

}  // namespace norvik
