/*
 * Checks the rule that decides when a file found in a folder is ready to be reported. The clock
 * and the listings are plain values handed to settle_scan, so no real file or waiting is involved.
 * What one scan remembers goes into the next through the pending map, and the tests compare the
 * names that come out of each scan in turn.
 */
#include <gtest/gtest.h>

#include "watcher/settle.h"

namespace norvik::watcher {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

// Runs scans one after the other (the clock given for each) and collects the candidates of each.
std::vector<std::vector<std::string>> run_scans(const std::vector<std::pair<std::vector<ScannedFile>, std::uint64_t>>& scans) {
    PendingMap pending;
    std::vector<std::vector<std::string>> out;
    for (const auto& [scan, now] : scans) {
        auto result = settle_scan(pending, scan, now);
        // The map a scan returns is the memory for the next one. Without handing it on, each scan
        // would be a first sighting and no file would come out.
        pending = std::move(result.pending);
        out.push_back(std::move(result.candidates));
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(SettleScan, AFileIsReportedOnceItHasStayedTheSame) {
    // An hour old, so its age is no obstacle: the first scan only notes it, the second finds it
    // unchanged and reports it, the third stays silent.
    const ScannedFile old_file{"a.pdf", 100, kNow - 3600};
    EXPECT_EQ(run_scans({{{old_file}, kNow}, {{old_file}, kNow + 10}, {{old_file}, kNow + 20}}),
              (std::vector<Names>{{}, {"a.pdf"}, {}}));
}

TEST(SettleScan, EdgeCasesOfTheSettleRule) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::vector<ScannedFile>, std::uint64_t>> scans;
        std::vector<Names> expected;
    };
    const ScannedFile empty{"e.pdf", 0, kNow - 3600};
    // Size and time both change between the first two scans, so the wait starts over at the second
    // and the file comes out at the third.
    const ScannedFile growing1{"g.pdf", 10, kNow};
    const ScannedFile growing2{"g.pdf", 20, kNow + 10};
    const ScannedFile future_far{"f.pdf", 5, kNow + 61};
    // Its time is kNow + 30, so at kNow + 34 it is 4 s old and still held back, and at kNow + 35
    // it is 5 s old and reported.
    const ScannedFile future_near{"n.pdf", 5, kNow + 30};
    const ScannedFile fresh{"r.pdf", 5, kNow};
    const Case cases[] = {
        {"an empty file is never reported", {{{empty}, kNow}, {{empty}, kNow + 10}, {{empty}, kNow + 20}}, {{}, {}, {}}},
        {"a growing file waits for a full unchanged period",
         {{{growing1}, kNow}, {{growing2}, kNow + 10}, {{growing2}, kNow + 20}}, {{}, {}, {"g.pdf"}}},
        {"61 s in the future counts as settled", {{{future_far}, kNow - 5}, {{future_far}, kNow}}, {{}, {"f.pdf"}}},
        {"30 s in the future waits until the clock passes it by 5 s",
         {{{future_near}, kNow}, {{future_near}, kNow + 10}, {{future_near}, kNow + 34}, {{future_near}, kNow + 35}},
         {{}, {}, {}, {"n.pdf"}}},
        {"a time 4 s old is too fresh, 5 s is enough", {{{fresh}, kNow}, {{fresh}, kNow + 4}, {{fresh}, kNow + 5}},
         {{}, {}, {"r.pdf"}}},
        {"a file that vanishes starts over when it returns",
         {{{fresh}, kNow + 100}, {{}, kNow + 110}, {{fresh}, kNow + 120}, {{fresh}, kNow + 130}}, {{}, {}, {}, {"r.pdf"}}},
        {"several files come in name order",
         {{{{"b.pdf", 1, 1}, {"B.pdf", 1, 1}, {"a.pdf", 1, 1}}, kNow}, {{{"b.pdf", 1, 1}, {"B.pdf", 1, 1}, {"a.pdf", 1, 1}}, kNow}},
         {{}, {"B.pdf", "a.pdf", "b.pdf"}}},
        {"a file touched after it was reported is offered again",
         {{{fresh}, kNow + 10}, {{fresh}, kNow + 20}, {{{"r.pdf", 5, kNow + 25}}, kNow + 30}, {{{"r.pdf", 5, kNow + 25}}, kNow + 40}},
         {{}, {"r.pdf"}, {}, {"r.pdf"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_scans(c.scans), c.expected) << c.what;
}

TEST(SettleScan, CountsUnchangedScansUpTo255) {
    PendingMap pending;
    const ScannedFile file{"a.pdf", 1, 1};
    // 300 scans run well past 255, so a count that wrapped or went on growing would show here. The
    // reported mark has to survive them too.
    for (int i = 0; i < 300; ++i) pending = settle_scan(pending, {file}, kNow).pending;
    EXPECT_EQ(pending.at("a.pdf").unchanged_scans, 255);
    EXPECT_TRUE(pending.at("a.pdf").reported);
}

}  // namespace
}  // namespace norvik::watcher
