#pragma once
// The classification of one document, as the tidy-up keeps it in each batch item
// and shows it on the preview page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/category.h"

namespace norvik::classify {

struct Deadline {
    std::string data;         // "YYYY-MM-DD"
    std::string descrizione;  // never empty

    bool operator==(const Deadline&) const = default;
};

// The model's texts (new name, sender, type, keywords, ...) are plain text here:
// nothing in this record is ever used as a path or a file name as it stands.
struct Analysis {
    std::string originale;                    // the file name the caller passed in
    std::string nuovo_nome;                   // may be empty
    std::optional<std::string> tipo;          // lower case
    std::optional<std::string> data_documento;  // "YYYY-MM-DD", 1900 to 2100
    std::optional<std::string> mittente;
    std::string riassunto;                    // at most 240 characters
    std::vector<std::string> parole_chiave;   // at most 8, distinct, lower case
    std::vector<Deadline> scadenze;           // at most 10
    std::optional<std::int64_t> importo_centesimi;  // 1 to 100,000,000

    bool operator==(const Analysis&) const = default;
};

struct Classification {
    Analysis analysis;
    std::string folder_name;  // the model's proposal for a folder; may be empty
    Category category = Category::altro;
};

// The nine members in their order; absent values are null, never left out.
nlohmann::ordered_json analysis_to_json(const Analysis& analysis);

// The `scadenze` member: objects of `data` then `descrizione`.
nlohmann::ordered_json write_deadlines(const std::vector<Deadline>& deadlines);

}  // namespace norvik::classify
