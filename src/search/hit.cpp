/*
 * Builds the data of a result card: its kind as a word, the card as ordered JSON, and a short
 * label for a folder.
 */
#include "search/hit.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/unicode_text.h"

namespace norvik::search {
namespace {

// The last component of a path, trailing separators ignored; empty for a root.
std::filesystem::path last_component(const std::filesystem::path& p) {
    std::filesystem::path q = p;
    if (q.filename().empty() && q.has_relative_path()) q = q.parent_path();
    return q.filename();
}

bool only_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view hit_kind_name(HitKind kind) {
    switch (kind) {
    case HitKind::Document: return "document";
    case HitKind::File: return "file";
    case HitKind::Note: return "note";
    case HitKind::Reminder: return "reminder";
    }
    // Reached only by a value outside the enum, since each named kind returns from its own case.
    return "document";
}

nlohmann::ordered_json hit_json(const Hit& hit) {
    nlohmann::ordered_json j;
    j["kind"] = hit_kind_name(hit.kind);
    j["id"] = hit.id;
    j["title"] = hit.title;
    j["detail"] = hit.detail;
    j["date"] = hit.date ? nlohmann::ordered_json(*hit.date) : nlohmann::ordered_json(nullptr);
    return j;
}

std::string folder_label(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return {};
    std::filesystem::path p = *folder;
    // A trailing separator leaves an empty filename, so "Bills/2026/" first becomes "Bills/2026";
    // a bare root has no relative part and ends in an empty label.
    if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();
    const std::string name = utf8_lossy(p.filename().native());
    if (only_digits(name)) {
        const std::string parent = utf8_lossy(last_component(p.parent_path()).native());
        // "/Bills/2026" gives "Bills/2026", while "/2026" has no named parent and stays "2026".
        if (!parent.empty()) return parent + "/" + name;
    }
    return name;
}

}  // namespace norvik::search
