#include <set>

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

// Names are bytes on this system: a page gets text it can show and send back,
// and that text leads to the very bytes, never to a look-alike.
TEST(AcceptedPathsTest, PagesReferToEveryPathByTextThatLeadsBackToItsBytes) {
    AcceptedPaths list;
    const std::vector<fs::path> dropped{"/home/u/fattura luglio.pdf", "/home/u/a\xff.pdf", "/home/u/a\xfe.pdf",
                                        "/home/u/\xe8t\xe9.txt", "/home/u/a\xef\xbf\xbd.pdf"};
    list.accept(dropped);
    struct Case {
        fs::path path;
        const char* shown;  // what a person reads in the text
    };
    const Case cases[] = {{dropped[0], "/home/u/fattura luglio.pdf"},
                          {dropped[1], "/home/u/a\uFFFD.pdf"},
                          {dropped[2], "/home/u/a\uFFFD.pdf"},
                          {dropped[3], "/home/u/\uFFFDt\uFFFD.txt"},
                          {dropped[4], "/home/u/a\uFFFD.pdf"}};
    std::set<std::string> texts;
    for (const auto& c : cases) {
        const std::string text = list.page_text(c.path);
        EXPECT_TRUE(text.ends_with(c.shown)) << text;
        EXPECT_TRUE(texts.insert(text).second) << "two paths share " << text;
        const auto back = list.resolve(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->native(), c.path.native()) << text;
    }
    // A path that is text already is its own page text, in any written form
    // the list would accept.
    EXPECT_EQ(list.page_text(dropped[0]), dropped[0].string());
    EXPECT_EQ(list.resolve("/home//u/fattura luglio.pdf")->native(), dropped[0].native());
    // What the list never handed out leads nowhere, and neither does the
    // bare lossy form of a name that is not text.
    for (const char* text : {"/home/u/\uFFFDt\uFFFD.txt", "/home/u/b.pdf", "", "raw:99:/home/u/a.pdf"}) {
        EXPECT_FALSE(list.resolve(text)) << text;
    }
    // The same path accepted again keeps its text.
    const std::string before = list.page_text(dropped[1]);
    list.accept(std::vector<fs::path>{dropped[1]});
    EXPECT_EQ(list.page_text(dropped[1]), before);
}

TEST(AcceptedPathsTest, ATrimmedPathsTextLeadsNowhere) {
    AcceptedPaths list(1);
    list.accept(std::vector<fs::path>{"/x/\xff"});
    const std::string text = list.page_text("/x/\xff");
    ASSERT_TRUE(list.resolve(text));
    list.accept(std::vector<fs::path>{"/y"});
    EXPECT_FALSE(list.resolve(text));
}

}  // namespace
}  // namespace norvik
