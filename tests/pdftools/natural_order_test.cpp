// The order of dropped pictures: numbers by value, letters without case.
#include <algorithm>

#include <gtest/gtest.h>

#include "pdftools/natural_order.h"

namespace norvik::pdftools {
namespace {

TEST(NaturalOrderTest, PairsCompareAsAPersonExpects) {
    struct Case {
        const char* a;
        const char* b;  // a sorts before b
    };
    const Case cases[] = {
        {"IMG1.png", "img2.png"},
        {"img2.png", "img10.png"},
        {"scan007.jpg", "scan7.jpg"},  // equal numbers: the texts as written decide
        {"A.png", "a.png"},
        {"page1.png", "page.png"},  // "page" against "page.png": a prefix is less
        {"scan", "scan1"},          // fewer chunks
        {"1a.png", "a1.png"},
        {"x99.png", "x123456789012345678901.png"},  // numbers of any length by value
        {"foto٣.png", "foto٤.png"},                  // other digits are text
        {"Ärger1.png", "ärger2.png"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(natural_cmp(c.a, c.b) < 0) << c.a << " < " << c.b;
        EXPECT_TRUE(natural_cmp(c.b, c.a) > 0) << c.b << " > " << c.a;
    }
    EXPECT_TRUE(natural_cmp("same.png", "same.png") == 0);
}

TEST(NaturalOrderTest, ChunksAreLowerCasedRunsOfDigitsAndText) {
    const auto chunks = natural_chunks("IMG_0012b.PNG");
    const std::vector<NaturalChunk> expected{{false, "img_"}, {true, "0012"}, {false, "b.png"}};
    EXPECT_EQ(chunks, expected);
    EXPECT_TRUE(natural_chunks("").empty());
}

TEST(NaturalOrderTest, SortingPathsKeepsTheDropOrderOfEqualNames) {
    std::vector<std::filesystem::path> paths{"/b/img10.png", "/a/same.png", "/c/IMG1.png", "/z/same.png",
                                             "/a/img2.png"};
    std::stable_sort(paths.begin(), paths.end(), natural_less);
    const std::vector<std::filesystem::path> expected{"/c/IMG1.png", "/a/img2.png", "/b/img10.png", "/a/same.png",
                                                      "/z/same.png"};
    EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace norvik::pdftools
