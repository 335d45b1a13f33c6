// The packed list of paths: every path back whole and in order, across blocks
// and after lists are joined.
#include <gtest/gtest.h>

#include "search/files/path_list.h"

namespace norvik::search {
namespace {

TEST(PathList, EveryPathBackInOrderAcrossBlocksAndJoins) {
    std::vector<std::string> pushed;
    PathList first;
    // Enough paths to fill several blocks, one longer than a block, and names
    // in any bytes but '\0'.
    for (int i = 0; i < 20000; ++i) pushed.push_back("/home/me/Documenti/Anno " + std::to_string(i % 30) + "/fattura-" + std::to_string(i) + ".pdf");
    pushed.push_back("/x/" + std::string(300 * 1024, 'a'));
    pushed.push_back("/x/\xFF\xFE nome non UTF-8");
    for (const auto& p : pushed) first.push_back(p);
    PathList second;
    for (const char* p : {"/b/1", "/b/2"}) {
        second.push_back(p);
        pushed.emplace_back(p);
    }
    first.append(std::move(second));
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(first.size(), pushed.size());
    EXPECT_EQ(first.paths(), pushed);
    EXPECT_TRUE(PathList().paths().empty());
}

}  // namespace
}  // namespace norvik::search
