#pragma once
// The chat's two process-wide records. ChatConversation outlives the chat bar:
// the history, the turn numbers and the running answer. ChatState lives with
// one opening of the bar: the attached document, the cards it may still open
// or undo, the last text of the writing help and the stop flag of a search.
// Each has its own mutex; no code holds both at once, and neither is held
// across a wait.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "chat/conversation/created_cards.h"

namespace norvik::chat {

inline constexpr std::size_t kHistoryTurns = 6;
inline constexpr std::size_t kFileCardLimit = 500;

struct ChatTurn {
    std::string question;
    std::string answer;
    bool about_document = false;
    bool operator==(const ChatTurn&) const = default;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Stops a running answer task at its next waiting point; callable from any thread.
using TaskAbort = std::function<void()>;

struct ChatConversation {
    std::mutex mutex;
    std::deque<ChatTurn> history;  // oldest first, at most 6
    std::optional<SteadyTime> last_activity;
    std::uint64_t turn_counter = 0;
    std::uint64_t last_finished_turn = 0;
    std::uint64_t running_turn = 0;
    TaskAbort running_task;        // empty: no task handle kept
    std::uint64_t bar_generation = 0;
};

// Appends an exchange and drops the oldest beyond six. Caller holds the lock.
void push_chat_turn(std::deque<ChatTurn>& history, ChatTurn turn);

// Keeps the n oldest exchanges. Caller holds the lock.
void truncate_chat_history(std::deque<ChatTurn>& history, std::size_t n);

// Removes the exchanges about the attached document, keeping the others' order.
void forget_document_turns(ChatConversation& conversation);

struct ChatDocument {
    std::string name;
    std::string text;
    std::uint32_t pages = 1;
    bool truncated = false;
    bool from_image = false;
    bool operator==(const ChatDocument&) const = default;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The files found on the PC and shown as cards, by card number. The numbers
// keep counting while the registry lives; a path found again keeps its number.
class FileCards {
public:
    // The card number of `path` (compared component by component); at 500
    // paths the registry is emptied before a new one is added.
    std::int64_t register_path(const std::filesystem::path& path);
    std::optional<std::filesystem::path> find(std::int64_t id) const;
    std::size_t size() const { return paths_.size(); }

private:
    std::map<std::int64_t, std::filesystem::path> paths_;
    std::int64_t last_id_ = 0;
};

struct ChatStateData {
    std::optional<ChatDocument> document;
    std::optional<std::string> last_written_text;
    FileCards file_cards;
    CreatedCards undoable_cards;
    StopFlag stop_flag;
};

// The ChatState record: unset until the first use after start or after each
// closing of the bar, then set up empty.
class ChatState {
public:
    // Runs fn(ChatStateData&) under the lock, setting the record up first.
    template <class F>
    auto with(F&& fn) {
        std::lock_guard lock(mutex_);
        if (!data_) data_.emplace();
        return fn(*data_);
    }

    // Back to unset; the next use starts afresh. Returns the new generation.
    std::uint64_t reset();

    // How many times the record was reset: work that began under another
    // generation belongs to a bar that is gone.
    std::uint64_t generation() const;

private:
    mutable std::mutex mutex_;
    std::optional<ChatStateData> data_;
    std::uint64_t generation_ = 0;
};

// Takes the stop flag out of ChatState and raises it; true when there was one.
bool cancel_running_answer(ChatState& state);

// Puts a fresh flag in the stop slot (any earlier one is dropped unraised).
void place_stop_flag(ChatState& state, const StopFlag& flag);

// Empties the stop slot when it still holds `flag`.
void take_back_stop_flag(ChatState& state, const StopFlag& flag);

}  // namespace norvik::chat
