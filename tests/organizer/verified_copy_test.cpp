// A verified copy's digest, taken while the copy is written (on a thread of
// its own for a large file), and the check that reads a copy back before a
// move deletes its original: that read must find what the disk holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "organizer/file_digest.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/hashing_pipe.h"
#include "organizer/run/verified_copy.h"
#include "support/temp_dir.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

std::string content_of(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12) + 7);
    return data;
}

// Every size where the copy's pieces, its hashing thread or its early writes
// to the disk begin or end; from a source on the same file system, which the
// kernel copies itself, and from one on another (a memory one here, standing
// for a USB stick), which the program copies through its own buffers.
TEST(VerifiedCopy, TheDigestIsThatOfEveryByteCopiedWhateverTheSize) {
    norvik::test::TempDir dir("norvik-copy");
    std::vector<fs::path> sources{dir.path()};
    const auto memory = norvik::test::memory_temp_dir("norvik-copy");
    if (memory) sources.push_back(memory->path());
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const std::uint64_t buffer = kCopyBuffer;
    for (const fs::path& from : sources) {
        for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, buffer - 1, buffer, buffer + 1,
                                         kHashApartFrom - 1, kHashApartFrom, kHashApartFrom + 3 * buffer + 5,
                                         17 * kMiB + 7}) {
            SCOPED_TRACE(from.string() + ", " + std::to_string(size) + " bytes");
            const std::string data = content_of(size);
            const fs::path source = from / ("s" + std::to_string(size));
            norvik::test::write_file(source, data);
            const auto reference = file_sha256(source);
            ASSERT_TRUE(reference);

            const fs::path copy = temporary_path(dir.path(), "c" + std::to_string(size));
            const auto done = copy_verified(source, copy);
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ(done->sha256, reference->sha256);
            EXPECT_EQ(done->size, size);
            EXPECT_TRUE(norvik::test::read_file(copy) == data);

            const auto matches = file_matches(copy, size, reference->sha256);
            ASSERT_TRUE(matches);
            EXPECT_TRUE(*matches);
            std::string other = reference->sha256;
            other[0] = other[0] == '0' ? '1' : '0';
            EXPECT_FALSE(file_matches(copy, size, other).value_or(true));
            fs::remove(copy);
            fs::remove(source);
        }
    }
}

// The share of a file's pages held in memory.
double cached_share(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    const bool read = ::mincore(map, size, resident.data()) == 0;
    ::munmap(map, size);
    if (!read) return -1;
    std::size_t cached = 0;
    for (const unsigned char r : resident) cached += r & 1;
    return static_cast<double>(cached) / static_cast<double>(resident.size());
}

// A move deletes an original once its copy, read again, matches: read from
// the pages the copy was written from, that check would vouch for memory,
// not for what reached the disk. So a flushed copy leaves no page cached,
// whether made by a batch or by an undo putting a file back.
TEST(VerifiedCopy, AFlushedCopyIsReadAgainFromTheDisk) {
    norvik::test::TempDir dir("norvik-copy");
    struct statfs about {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &about), 0);
    if (about.f_type == TMPFS_MAGIC || about.f_type == RAMFS_MAGIC) GTEST_SKIP() << "a file system in memory";
    const fs::path source = dir / "fattura.pdf";
    norvik::test::write_file(source, content_of(2 * 1024 * 1024 + 123));
    const fs::path batch_folder = dir / "Fatture";

    struct Case {
        const char* name;
        std::function<fs::path()> copy;
    };
    const Case cases[] = {
        {"a batch",
         [&] {
             const auto out = copy_batch_task({{source, source.string(), "fattura.pdf"}}, batch_folder);
             return out.files.size() == 1 ? batch_folder / out.files[0].name : fs::path();
         }},
        {"a put back",
         [&] {
             const fs::path temporary = temporary_path(dir.path(), "rimessa.pdf");
             return copy_verified(source, temporary) ? temporary : fs::path();
         }},
    };
    for (const auto& c : cases) {
        const fs::path copy = c.copy();
        ASSERT_FALSE(copy.empty()) << c.name;
        EXPECT_EQ(cached_share(copy), 0.0) << c.name;
        EXPECT_TRUE(norvik::test::read_file(copy) == norvik::test::read_file(source)) << c.name;
    }
}

}  // namespace
}  // namespace norvik::organizer
