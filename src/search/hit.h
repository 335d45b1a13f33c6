#pragma once
// The result cards the chat shows under its bar, what names a folder on a
// card, and the cards the chat created in this run (the only ones it may undo).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace norvik::chat {

enum class HitKind { Document, File, Note, Reminder };

// "document", "file", "note", "reminder".
std::string_view hit_kind_name(HitKind kind);

struct ChatHit {
    HitKind kind = HitKind::Document;
    std::int64_t id = 0;              // archive id, or the card number of a file
    std::string title;
    std::string detail;               // may be empty
    std::optional<std::string> date;  // as stored, or none
    bool operator==(const ChatHit&) const = default;
};

// {"kind", "id", "title", "detail", "date"} in this order; date null when absent.
nlohmann::ordered_json chat_hit_json(const ChatHit& hit);

// The folder's own name, or "Parent/2026" for a folder named only with digits;
// empty for an absent path or one without a last component.
std::string folder_label(const std::optional<std::filesystem::path>& folder);

// The (kind, id) pairs of the cards the chat created; the chat state holds one
// and guards it with its lock.
class CreatedCards {
public:
    // Adds the pair once.
    void remember(HitKind kind, std::int64_t id) { pairs_.emplace(kind, id); }
    bool contains(HitKind kind, std::int64_t id) const { return pairs_.contains({kind, id}); }
    void forget(HitKind kind, std::int64_t id) { pairs_.erase({kind, id}); }

private:
    std::set<std::pair<HitKind, std::int64_t>> pairs_;
};

inline void remember_chat_card(CreatedCards& cards, HitKind kind, std::int64_t id) { cards.remember(kind, id); }

}  // namespace norvik::chat
