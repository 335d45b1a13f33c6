/*
 * Finds built-in models by digest or id, giving an empty optional when none matches, and copies an
 * entry into a settings record that owns its strings.
 */
#include "core/model_catalogue.h"

#include "core/ascii_text.h"

namespace norvik {

ModelConfig model_config_from_catalogue(const ModelInfo& info) {
    // Filled by position in ModelConfig's order, where size comes before file_name.
    return {std::string(info.url), std::string(info.sha256), info.size, std::string(info.file_name)};
}

std::optional<ModelInfo> catalogue_entry_by_digest(std::string_view sha256) {
    const auto wanted = trim_ascii_space(sha256);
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
