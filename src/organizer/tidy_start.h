#pragma once
// Where every tidy-up reading begins (files dropped on the pet, an accepted
// arrival notice, images the user chose to tidy instead of making a PDF):
// the list is checked, the program's one reading slot taken, and the task
// started. The slot is given back exactly once however the task ends.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

namespace norvik::organizer {

class TidyContext;

inline constexpr std::size_t kMaxDroppedFiles = 200;

enum class TidyStart {
    Started,  // a reading task was started
    Busy,     // another reading runs; nothing was started
    Refused,  // too many paths, or none usable; the pet said why
};

// Owns the reading slot for a task: dropped while armed, it ends the reading.
class ReadingGuard {
public:
    explicit ReadingGuard(std::shared_ptr<TidyContext> ctx) : ctx_(std::move(ctx)) {}
    ReadingGuard(ReadingGuard&& other) noexcept : ctx_(std::move(other.ctx_)) {}
    ReadingGuard& operator=(ReadingGuard&&) = delete;
    ~ReadingGuard();

    // The task ends the reading itself from here on.
    void disarm() { ctx_.reset(); }

private:
    std::shared_ptr<TidyContext> ctx_;
};

// A local absolute path: it begins with exactly one "/".
bool is_usable_dropped_path(const std::filesystem::path& path);

// Does not wait for the reading. `quiet` (the arrival notice) silences the
// still-reading bubble.
TidyStart begin_tidy_up(std::shared_ptr<TidyContext> ctx, std::vector<std::filesystem::path> paths, bool quiet);

// The pet's answer when a reading needs the model and the model cannot serve:
// too little memory, or the model still downloading (its download started,
// or tried again: when that fails at once, the download's own failure is
// the answer).
asio::awaitable<void> model_wait_message(TidyContext& ctx);

}  // namespace norvik::organizer
