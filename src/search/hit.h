#pragma once
// The result cards shown under the chat's bar (documents and files found,
// notes and reminders written) and what names a folder on a card.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvik::search {

enum class HitKind { Document, File, Note, Reminder };

// "document", "file", "note", "reminder".
std::string_view hit_kind_name(HitKind kind);

struct Hit {
    HitKind kind = HitKind::Document;
    std::int64_t id = 0;              // archive id, or the card number of a file
    std::string title;
    std::string detail;               // may be empty
    std::optional<std::string> date;  // as stored, or none
    bool operator==(const Hit&) const = default;
};

// {"kind", "id", "title", "detail", "date"} in this order; date null when absent.
nlohmann::ordered_json hit_json(const Hit& hit);

// The folder's own name, or "Parent/2026" for a folder named only with digits;
// empty for an absent path or one without a last component.
std::string folder_label(const std::optional<std::filesystem::path>& folder);

}  // namespace norvik::search
