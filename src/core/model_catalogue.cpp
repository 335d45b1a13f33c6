#include "core/model_catalogue.h"

namespace norvik {
namespace {

std::string_view trim_space(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

ModelConfig model_config_from_catalogue(const ModelInfo& info) {
    return {std::string(info.url), std::string(info.sha256), info.size, std::string(info.file_name)};
}

std::optional<ModelInfo> catalogue_entry_by_digest(std::string_view sha256) {
    const auto wanted = trim_space(sha256);
    for (const ModelInfo* m : kModelCatalogue) {
        if (equal_ignoring_ascii_case(wanted, m->sha256)) return *m;
    }
    return std::nullopt;
}

std::optional<ModelInfo> catalogue_entry_by_id(std::string_view id) {
    for (const ModelInfo* m : kModelCatalogue) {
        if (m->id == id) return *m;
    }
    return std::nullopt;
}

}  // namespace norvik
