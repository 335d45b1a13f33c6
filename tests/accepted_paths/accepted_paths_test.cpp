#include <gtest/gtest.h>

#include "accepted_paths/accepted_paths.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

TEST(AcceptedPathsTest, SamePathsCompareByComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const auto& c : std::vector<Case>{{"/home/u/a.pdf", "/home/u/a.pdf", true},
                                           {"/home//u/a.pdf", "/home/u/a.pdf", true},
                                           {"/home/u/docs/", "/home/u/docs", true},
                                           {"/home/./u/a.pdf", "/home/u/a.pdf", true},
                                           {"/home/u/../u/a.pdf", "/home/u/a.pdf", false},
                                           {"/home/u/A.pdf", "/home/u/a.pdf", false},
                                           {"./a.pdf", "a.pdf", false},
                                           {"a/./b", "a/b", true},
                                           {"/a", "a", false}}) {
        AcceptedPaths list;
        const fs::path entry = c.a;
        list.accept({&entry, 1});
        EXPECT_EQ(list.contains(c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(AcceptedPathsTest, KeepsFirstPlaceSkipsDuplicatesAndTrimsTheOldest) {
    AcceptedPaths list(3);
    const std::vector<fs::path> first{"/a", "/b", "/a", "/b/"};
    list.accept(first);
    EXPECT_EQ(list.entries(), (std::vector<fs::path>{"/a", "/b"}));
    const std::vector<fs::path> more{"/c", "/a", "/d"};
    list.accept(more);
    // "/a" kept its first place, so it is the oldest and goes first.
    EXPECT_EQ(list.entries(), (std::vector<fs::path>{"/b", "/c", "/d"}));
    EXPECT_FALSE(list.contains("/a"));
    list.accept(std::vector<fs::path>{"/a"});
    EXPECT_TRUE(list.contains("/a"));
    EXPECT_FALSE(list.contains("/b"));
}

TEST(AcceptedPathsTest, HoldsTheNewestTwentyThousand) {
    AcceptedPaths list;
    std::vector<fs::path> many;
    for (int i = 0; i < 20005; ++i) many.emplace_back("/f/" + std::to_string(i));
    list.accept(many);
    EXPECT_EQ(list.size(), 20000u);
    EXPECT_FALSE(list.contains("/f/4"));
    EXPECT_TRUE(list.contains("/f/5"));
    EXPECT_TRUE(list.contains("/f/20004"));
}

}  // namespace
}  // namespace norvik
