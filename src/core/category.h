#pragma once
// The six document categories, in their fixed order. The keys are stored in
// JSON, in the archive and in the settings.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/language.h"

namespace norvik {

enum class Category { lavoro, viaggio, scuola, fatture, personale, altro };

inline constexpr std::array<Category, 6> kAllCategories = {
    Category::lavoro, Category::viaggio, Category::scuola, Category::fatture, Category::personale, Category::altro};

std::string_view category_key(Category c);

// The JSON form a category is exchanged in: a string holding its key,
// whatever the languages.
nlohmann::ordered_json serialize_category(Category c);

// The folder name shown for a category: Lavoro/Work, Viaggio/Travel, ...
BiText category_folder(Category c);

// The Italian folder name, the form log lines use whatever the languages.
inline std::string_view category_folder_name(Category c) { return category_folder(c).it; }

// Exact, case-sensitive match of one of the six keys; otherwise an error that
// names the text and lists the keys.
std::expected<Category, std::string> parse_category_key(std::string_view key);

}  // namespace norvik
