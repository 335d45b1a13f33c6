// Files that mark a live owner: another holder's clean-up takes such a file
// only once its writer has let go of it, and a new writer takes the name
// from a file an earlier one still holds.
#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

TEST(HeldFile, IsTakenOnlyOnceItsWriterHasLetGo) {
    test::TempDir t;
    const fs::path file = t / "server.pid";

    auto nothing = take_abandoned_file(file);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_FALSE(nothing->has_value()) << "missing";

    std::optional<HeldFile> writer;
    {
        auto written = write_held_file(file, "4242");
        ASSERT_TRUE(written) << written.error();
        writer.emplace(std::move(*written));
    }
    EXPECT_EQ(test::read_file(file), "4242");
    auto held = take_abandoned_file(file);
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(held->has_value()) << "its writer still holds it";
    EXPECT_EQ(test::read_file(file), "4242");

    writer.reset();
    auto abandoned = take_abandoned_file(file);
    ASSERT_TRUE(abandoned) << abandoned.error();
    ASSERT_TRUE(abandoned->has_value());
    EXPECT_EQ((*abandoned)->text(64), "4242");
    ASSERT_TRUE((*abandoned)->remove());
    EXPECT_FALSE(fs::exists(file));
}

TEST(HeldFile, ANewWriterTakesTheNameAndTheEarlierOneLeavesItAlone) {
    test::TempDir t;
    const fs::path file = t / "server.pid";
    auto earlier = write_held_file(file, "1111");
    ASSERT_TRUE(earlier) << earlier.error();
    auto later = write_held_file(file, "22");
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(test::read_file(file), "22") << "written whole, nothing of the earlier text left";
    EXPECT_EQ(earlier->text(64), "1111");
    ASSERT_TRUE(earlier->remove());
    EXPECT_EQ(test::read_file(file), "22") << "the name is no longer the earlier file's";
}

}  // namespace
}  // namespace norvik::platform
