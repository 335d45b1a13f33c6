// The watched folder's records.
#include <gtest/gtest.h>

#include <limits>

#include "store/store_fixture.h"

namespace norvik::test {
namespace {

// An entry counts as unchanged only when all three values match. Each row after the first alters
// one of them by the smallest step: one byte, one unit of time, or the case of one letter in the
// path.
TEST_F(StoreTest, UnchangedMeansSamePathSizeAndTime) {
    ASSERT_TRUE(store().record_watch_decision("/home/ada/Scaricati/a.pdf", 100, 5000, WatchDecision::declined));
    struct Case {
        const char* path;
        std::uint64_t size;
        std::int64_t mtime;
        bool unchanged;
    };
    for (const auto& c : std::initializer_list<Case>{{"/home/ada/Scaricati/a.pdf", 100, 5000, true},
                                                     {"/home/ada/Scaricati/a.pdf", 101, 5000, false},
                                                     {"/home/ada/Scaricati/a.pdf", 100, 5001, false},
                                                     {"/home/ada/Scaricati/A.pdf", 100, 5000, false}}) {
        EXPECT_EQ(store().watch_seen_unchanged(c.path, c.size, c.mtime), c.unchanged) << c.path << c.size << c.mtime;
    }
    // 2^63, the first size that no longer fits a signed 64-bit integer. The lookup must report an
    // error for it, not a plain "changed", even though /x was never recorded.
    const auto too_big = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
    for (auto r : {store().watch_seen_unchanged("/x", too_big, 0).error(),
                   store().record_watch_decision("/x", too_big, 0, WatchDecision::asked).error()}) {
        EXPECT_EQ(r.display(), "Dimensione del file non valida.");
    }
}

TEST_F(StoreTest, DecisionOverwritesAndRefreshesSeenAt) {
    ASSERT_TRUE(store().record_watch_decision("/p", 1, 1, WatchDecision::asked));
    // Backdates the row, so that a refreshed seen_at shows even when both decisions are recorded
    // within the same second.
    ASSERT_TRUE(store().lock()->exec("UPDATE watch_seen SET seen_at = '2000-01-01 00:00:00'"));
    ASSERT_TRUE(store().record_watch_decision("/p", 2, 3, WatchDecision::accepted));
    // One row must meet every condition at once: the second decision replaces size, time and
    // verdict together, and stamps the row anew.
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE decision = 'accepted' AND size = 2 AND mtime = 3 "
                    "AND seen_at <> '2000-01-01 00:00:00'"),
              1);
}

// A baseline may not undo an answer already given for a file that is still the same, but a file
// that has changed since starts over as baseline.
TEST_F(StoreTest, BaselineKeepsKnownUnchangedFiles) {
    ASSERT_TRUE(store().record_watch_decision("/same", 100, 7, WatchDecision::declined));
    ASSERT_TRUE(store().record_watch_decision("/changed", 100, 7, WatchDecision::declined));
    ASSERT_TRUE(store().lock()->exec("UPDATE watch_seen SET seen_at = '2000-01-01 00:00:00'"));
    const std::vector<WatchedFile> files = {{"/same", 100, 7}, {"/changed", 100, 8}, {"/new", 5, 5}};
    ASSERT_TRUE(store().record_watch_baseline(files));
    // The old seen_at shows that the row was left alone, not rewritten with the same decision.
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE path = '/same' AND decision = 'declined' "
                    "AND seen_at = '2000-01-01 00:00:00'"),
              1);
    // Only the time differs here, 8 against the recorded 7, and that is enough to replace the
    // declined record.
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE path = '/changed' AND decision = 'baseline' AND mtime = 8"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE path = '/new' AND decision = 'baseline'"), 1);

    // One bad size refuses the whole baseline.
    const std::vector<WatchedFile> bad = {{"/another", 1, 1}, {"/huge", UINT64_MAX, 1}};
    // The good entry stands before the bad one, so a baseline that stored entries as it went and
    // stopped at the error would leave /another behind.
    auto r = store().record_watch_baseline(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Dimensione del file non valida.");
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE path = '/another'"), 0);
}

TEST_F(StoreTest, PathsThatAreNotUnicodeAreStoredReadably) {
    // The byte E9 followed by a full stop is not valid UTF-8, though Linux allows it in a file
    // name.
    ASSERT_TRUE(store().record_watch_decision("/home/ada/caf\xe9.pdf", 1, 1, WatchDecision::asked));
    // EF BF BD is U+FFFD, the replacement character, which stands in for the one bad byte.
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen WHERE path = '/home/ada/caf\xEF\xBF\xBD.pdf'"), 1);
    // The lookup takes the raw path, so it has to apply the same replacement as the write or the
    // file would never be recognised.
    EXPECT_EQ(store().watch_seen_unchanged("/home/ada/caf\xe9.pdf", 1, 1), true);
}

}  // namespace
}  // namespace norvik::test
