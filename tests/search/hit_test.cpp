/*
 * Fixes the short folder label made from a path and the exact JSON text of a hit, including
 * missing paths and dates.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "search/hit.h"

namespace norvik::search {
namespace {

TEST(FolderLabel, NameOrYearFolderWithItsParent) {
    // A last folder that is just a year takes its parent in front, if there is a named one. The
    // lone byte C3 is an incomplete UTF-8 character and becomes U+FFFD.
    const std::pair<std::optional<std::filesystem::path>, const char*> cases[] = {
        {std::filesystem::path("/home/me/Fatture/2026"), "Fatture/2026"},
        {std::filesystem::path("/home/me/Fatture/2026/"), "Fatture/2026"},
        {std::filesystem::path("/2026"), "2026"},
        {std::filesystem::path("/home/me/Fatture2026"), "Fatture2026"},
        {std::filesystem::path("/home/me/Lavoro"), "Lavoro"},
        {std::filesystem::path("/"), ""},
        {std::nullopt, ""},
        {std::filesystem::path("/x/caf\xC3"), "caf\xEF\xBF\xBD"},
    };
    for (const auto& [path, label] : cases) EXPECT_EQ(folder_label(path), label);
}

TEST(HitJson, KeysInOrderAndNullDate) {
    // Comparing the dumped text makes the key order part of the check.
    const auto j = hit_json({HitKind::File, 3, "a.pdf", "Fatture", std::nullopt});
    EXPECT_EQ(j.dump(), R"({"kind":"file","id":3,"title":"a.pdf","detail":"Fatture","date":null})");
    EXPECT_EQ(hit_json({HitKind::Reminder, -1, "t", "", "2026-03-01"}).dump(),
              R"({"kind":"reminder","id":-1,"title":"t","detail":"","date":"2026-03-01"})");
}

}  // namespace
}  // namespace norvik::search
