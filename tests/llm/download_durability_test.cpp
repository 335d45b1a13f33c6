// A finished model file keeps its final name across a power cut: the folder
// entry made by the final rename is flushed to the disk.
#include <sys/stat.h>

#include <atomic>

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "llm/download/model_transfer.h"
#include "llm_test_support.h"
#include "support/fsync_probe.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

TEST(DownloadDurability, TheFinalNameIsFlushedToTheDiskAfterTheRename) {
    test::TempDir dir;
    test::DownloadServer server(dir, 300 * 1024 + 7);
    const fs::path models = dir / "models";
    fs::create_directories(models);
    struct stat folder {};
    ASSERT_EQ(::stat(models.c_str(), &folder), 0);
    const fs::path final_path = models / "test-model.gguf";

    // Flushes of the models folder made once the final name exists.
    std::atomic<int> after_rename{0};
    test::FsyncProbe probe([&](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == folder.st_ino &&
            st.st_dev == folder.st_dev && fs::exists(final_path)) {
            ++after_rename;
        }
    });
    Runtime rt{1, 2};
    const auto done = test::run_task(rt, download_model(rt, server.model(), models, {}, {}, nullptr, {}));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, final_path);
    EXPECT_GE(after_rename.load(), 1) << "the rename was not made durable";
}

}  // namespace
}  // namespace norvik
