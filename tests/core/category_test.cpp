// The six categories: keys read exactly, written as keys whatever the
// languages, and named in the folder language or, in log lines, in Italian.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/category.h"
#include "core/language.h"

namespace norvik {
namespace {

struct Row {
    Category category;
    const char* key;
    const char* italian;
    const char* english;
};

constexpr Row kTable[] = {
    {Category::lavoro, "lavoro", "Lavoro", "Work"},          {Category::viaggio, "viaggio", "Viaggio", "Travel"},
    {Category::scuola, "scuola", "Scuola", "School"},        {Category::fatture, "fatture", "Fatture", "Invoices"},
    {Category::personale, "personale", "Personale", "Personal"}, {Category::altro, "altro", "Altro", "Other"},
};

// Italian again after each test, whatever it set.
class CategoryLanguages : public ::testing::Test {
protected:
    void TearDown() override {
        set_ui_language(Language::it);
        set_folder_language(Language::it);
    }
};

TEST(Category, KeysNamesAndOrder) {
    ASSERT_EQ(std::size(kTable), kAllCategories.size());
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Row& r = kTable[i];
        EXPECT_EQ(kAllCategories[i], r.category) << "the fixed order";
        EXPECT_EQ(category_key(r.category), r.key);
        EXPECT_EQ(parse_category_key(r.key), r.category);
        EXPECT_EQ(category_folder(r.category).it, r.italian);
        EXPECT_EQ(category_folder(r.category).en, r.english);
    }
}

TEST(Category, OnlyTheExactKeyIsRead) {
    for (const char* text : {"Fatture", "FATTURE", " lavoro", "lavoro ", "invoices", "work", "Lavoro", "", "bollette"}) {
        const auto parsed = parse_category_key(text);
        ASSERT_FALSE(parsed) << text;
        // The reader's error names the six keys.
        for (const Row& r : kTable) EXPECT_NE(parsed.error().find(r.key), std::string::npos) << text;
    }
}

TEST_F(CategoryLanguages, WrittenAsItsKeyNamedByTheRightLanguage) {
    // Folder language English, UI language Italian.
    set_ui_language(Language::it);
    set_folder_language(Language::en);
    EXPECT_EQ(serialize_category(Category::fatture).dump(), "\"fatture\"");
    EXPECT_EQ(category_folder(Category::viaggio).pick_folder(), "Travel");
    EXPECT_EQ(category_folder(Category::viaggio).pick(), "Viaggio");
    EXPECT_EQ(category_folder_name(Category::viaggio), "Viaggio") << "log lines are Italian";
    set_ui_language(Language::en);
    for (const Row& r : kTable) {
        EXPECT_EQ(serialize_category(r.category), nlohmann::ordered_json(r.key));
        EXPECT_EQ(category_folder_name(r.category), r.italian);
    }
}

}  // namespace
}  // namespace norvik
