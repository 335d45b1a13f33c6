#pragma once
// The cards the chat created in this run: the only ones it may undo.
#include <cstdint>
#include <set>
#include <utility>

#include "search/hit.h"

namespace norvik::chat {

// The (kind, id) pairs of the cards the chat created; the chat state holds one
// and guards it with its lock.
class CreatedCards {
public:
    // Adds the pair once.
    void remember(search::HitKind kind, std::int64_t id) { pairs_.emplace(kind, id); }
    bool contains(search::HitKind kind, std::int64_t id) const { return pairs_.contains({kind, id}); }
    void forget(search::HitKind kind, std::int64_t id) { pairs_.erase({kind, id}); }

private:
    std::set<std::pair<search::HitKind, std::int64_t>> pairs_;
};

inline void remember_chat_card(CreatedCards& cards, search::HitKind kind, std::int64_t id) {
    cards.remember(kind, id);
}

}  // namespace norvik::chat
