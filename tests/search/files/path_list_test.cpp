// The packed list of paths: every path back whole, spelt as std::filesystem
// spells it, and in order, across blocks and after lists are joined.
#include <filesystem>

#include <gtest/gtest.h>

#include "search/files/path_list.h"

namespace norvik::search {
namespace {

TEST(PathList, EveryPathBackInOrderAcrossBlocksAndJoins) {
    std::vector<std::pair<std::string, std::string>> pushed = {
        {"/", "alla-radice.pdf"},         {"", "senza-cartella.pdf"},  {"Documenti/", "con-barra.pdf"},
        {"./Doc/../Doc", "relativa.pdf"}, {"/a/b", "\xFF\xFE non UTF-8"}, {"/a/b", "stessa-cartella"},
        {"/x", std::string(300 * 1024, 'a')},  // longer than a block
    };
    // Enough names to fill several blocks, a folder repeated and changed.
    for (int i = 0; i < 20000; ++i) {
        pushed.emplace_back("/home/me/Documenti/Anno " + std::to_string(i / 700), "fattura-" + std::to_string(i) + ".pdf");
    }
    PathList first;
    for (const auto& [folder, name] : pushed) first.push_back(folder, name);
    PathList second;
    for (const char* name : {"1", "2"}) {
        second.push_back("/b", name);
        pushed.emplace_back("/b", name);
    }
    first.append(std::move(second));
    first.push_back("/b", "3");  // the same folder as the joined list's last
    pushed.emplace_back("/b", "3");

    std::vector<std::string> expected;
    for (const auto& [folder, name] : pushed) expected.push_back((std::filesystem::path(folder) / name).string());
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(first.size(), expected.size());
    EXPECT_EQ(first.paths(), expected);
    EXPECT_TRUE(PathList().paths().empty());
}

}  // namespace
}  // namespace norvik::search
