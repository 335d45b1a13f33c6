/*
 * Reads a category's key and folder names from one table indexed by the enum value, and parses a
 * key by searching that same table.
 */
#include "core/category.h"

#include <nlohmann/json.hpp>

#include "core/unicode_text.h"

namespace norvik {
namespace {

struct CategoryNames {
    std::string_view key;
    BiText folder;
};

// Rows must follow the enum's order: Category::fatture has value 3 and reads the fourth row.
constexpr CategoryNames kNames[] = {
    {"lavoro", {"Lavoro", "Work"}},       {"viaggio", {"Viaggio", "Travel"}},
    {"scuola", {"Scuola", "School"}},     {"fatture", {"Fatture", "Invoices"}},
    {"personale", {"Personale", "Personal"}}, {"altro", {"Altro", "Other"}},
};

}  // namespace

std::string_view category_key(Category c) { return kNames[static_cast<int>(c)].key; }
nlohmann::ordered_json serialize_category(Category c) { return std::string(category_key(c)); }

BiText category_folder(Category c) { return kNames[static_cast<int>(c)].folder; }

std::expected<Category, std::string> parse_category_key(std::string_view key) {
    for (Category c : kAllCategories) {
        if (category_key(c) == key) return c;
    }
    // The keys are spelled out here by hand, so a change to the table must be repeated in this
    // message.
    return std::unexpected("unknown variant `" + error_excerpt(key) +
                           "`, expected one of `lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, `altro`");
}

}  // namespace norvik
