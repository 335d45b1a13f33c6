/*
 * Holds the rules for past exchanges, file card numbers and the stop flag slot. The stop functions
 * go through ChatState::with, so one thread can place a flag while another takes it out and raises
 * it. Of the history helpers, two work on a deque the caller has locked and the third takes the
 * lock itself.
 */
#include "chat/conversation/chat_state.h"

#include <algorithm>

namespace norvik::chat {
namespace {

// Two spellings of one path ("a//b/", "a/b") name the same card.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (ia->empty() && ib->empty()) continue;
        if (*ia != *ib) return false;
    }
    // A trailing separator leaves an empty last element on one side only.
    while (ia != a.end() && ia->empty()) ++ia;
    while (ib != b.end() && ib->empty()) ++ib;
    return ia == a.end() && ib == b.end();
}

}  // namespace

void push_chat_turn(std::deque<ChatTurn>& history, ChatTurn turn) {
    history.push_back(std::move(turn));
    while (history.size() > kHistoryTurns) history.pop_front();
}

void truncate_chat_history(std::deque<ChatTurn>& history, std::size_t n) {
    // With 5 exchanges and n = 2 the 3 newest go; without the size test, begin() + n could lie
    // past the end.
    if (history.size() > n) history.erase(history.begin() + static_cast<std::ptrdiff_t>(n), history.end());
}

void forget_document_turns(ChatConversation& conversation) {
    // The mutex isn't recursive, so a caller must not hold it already.
    std::lock_guard lock(conversation.mutex);
    std::erase_if(conversation.history, [](const ChatTurn& t) { return t.about_document; });
}

std::int64_t FileCards::register_path(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    for (const auto& [id, known] : paths_) {
        if (same_components(known.lexically_normal(), normal)) return id;
    }
    // last_id_ keeps its value when the map is emptied, so an old card's number finds nothing
    // rather than another file.
    if (paths_.size() >= kFileCardLimit) paths_.clear();
    ++last_id_;
    paths_.emplace(last_id_, path);
    return last_id_;
}

std::optional<std::filesystem::path> FileCards::find(std::int64_t id) const {
    const auto it = paths_.find(id);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t ChatState::reset() {
    std::lock_guard lock(mutex_);
    data_.reset();
    return ++generation_;
}

std::uint64_t ChatState::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool cancel_running_answer(ChatState& state) {
    // Taking the flag out under the lock makes a second cancel return false; the local pointer
    // keeps it alive for the store that follows.
    StopFlag flag = state.with([](ChatStateData& d) { return std::exchange(d.stop_flag, nullptr); });
    if (!flag) return false;
    flag->store(true);
    return true;
}

void place_stop_flag(ChatState& state, const StopFlag& flag) {
    state.with([&](ChatStateData& d) { d.stop_flag = flag; });
}

void take_back_stop_flag(ChatState& state, const StopFlag& flag) {
    state.with([&](ChatStateData& d) {
        // A search that ends late must not remove the flag a newer one has placed since.
        if (d.stop_flag == flag) d.stop_flag.reset();
    });
}

}  // namespace norvik::chat
