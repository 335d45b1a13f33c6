// A verified copy's digest, taken while the copy is written (on a thread of
// its own for a large file), the holes of a sparse file kept, and the check
// that reads a copy back before a move deletes its original: that read must
// find what the disk holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <linux/magic.h>
#include <unistd.h>

#include <ctime>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/language.h"
#include "organizer/file_digest.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/hashing_pipe.h"
#include "organizer/run/originals.h"
#include "organizer/run/verified_copy.h"
#include "platform/file_data.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

std::string content_of(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12) + 7);
    return data;
}

// The folder copies are made in, and the folders their sources come from:
// that same file system, which the kernel copies within itself, and another
// (a memory one here, standing for a USB stick), from which the program
// copies through its own buffers.
struct CopyFolders {
    norvik::test::TempDir dir{"norvik-copy"};
    std::optional<norvik::test::TempDir> memory = norvik::test::memory_temp_dir("norvik-copy");

    std::vector<fs::path> sources() const {
        std::vector<fs::path> out{dir.path()};
        if (memory) out.push_back(memory->path());
        return out;
    }
};

// Every size where the copy's pieces, its hashing thread or its early writes
// to the disk begin or end, from either file system.
TEST(VerifiedCopy, TheDigestIsThatOfEveryByteCopiedWhateverTheSize) {
    const CopyFolders folders;
    const auto& dir = folders.dir;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const std::uint64_t buffer = kCopyBuffer;
    for (const fs::path& from : folders.sources()) {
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

// A sparse file of `size` bytes whose only data are `data` (content_of's
// bytes at their places), the rest holes; false where the file system keeps
// no holes.
bool make_sparse(const fs::path& file, std::uint64_t size, const std::vector<platform::ByteRange>& data) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const auto& range : data) {
        const std::string bytes = content_of(range.end).substr(range.begin);
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(range.begin)) ==
                       static_cast<ssize_t>(bytes.size());
    }
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < size;
    ::close(fd);
    return ok;
}

// The room a file takes on its disk.
std::uint64_t allocated(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// A sparse file (a virtual machine's disk, a download given its room in
// advance) is copied with its holes: the copy takes the room the original
// takes, not that of all its zeros, and its digest is that of every byte,
// zeros included. From either file system, small and large, read back later
// or while it is made.
TEST(VerifiedCopy, ASparseFileKeepsItsHoles) {
    const CopyFolders folders;
    const auto& dir = folders.dir;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::vector<platform::ByteRange> data;
    };
    const Case cases[] = {
        {"small, ending in a hole", 3 * kMiB, {{0, 64 * 1024}, {2 * kMiB, 2 * kMiB + 64 * 1024}}},
        {"large, ending in data", 20 * kMiB + 4096, {{8 * kMiB, 9 * kMiB + 4096}, {20 * kMiB, 20 * kMiB + 4096}}},
        {"large, holes only", 12 * kMiB, {}},
    };
    for (const fs::path& from : folders.sources()) {
        for (const auto& c : cases) {
            for (const ReadBack read_back : {ReadBack::later, ReadBack::while_copying}) {
                const bool while_copying = read_back == ReadBack::while_copying;
                SCOPED_TRACE(from.string() + ", " + c.name + (while_copying ? ", read back while copying" : ""));
                const fs::path source = from / "disco.img";
                if (!make_sparse(source, c.size, c.data)) GTEST_SKIP() << "no holes on " << from;
                const auto reference = file_sha256(source);
                ASSERT_TRUE(reference);

                const fs::path copy = temporary_path(dir.path(), "disco.img");
                auto done = copy_unflushed(source, copy, read_back);
                ASSERT_TRUE(done) << done.error().message;
                ASSERT_TRUE(done->file.sync());
                EXPECT_EQ(done->sha256, reference->sha256);
                EXPECT_EQ(done->size, c.size);
                EXPECT_LE(allocated(copy), allocated(source) + 256 * 1024);
                EXPECT_TRUE(norvik::test::read_file(copy) == norvik::test::read_file(source));
                EXPECT_TRUE(file_matches(copy, c.size, reference->sha256).value_or(false));
                // Read back behind the kernel's copy: a large file on one file system.
                if (from == dir.path()) {
                    EXPECT_EQ(done->read_back_as.has_value(), while_copying && c.size >= kHashApartFrom);
                }
                fs::remove(copy);
                fs::remove(source);
            }
        }
    }
}

// The free space asked for is what the copies will write: a sparse file far
// larger than the free space, with little data, goes onto a small disk (a
// memory file system of 64 MiB, in a mount namespace of the test's own).
TEST(VerifiedCopy, TheRoomAskedForASparseFileIsThatOfItsData) {
    norvik::test::TempDir dir("norvik-copy");
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const fs::path source = dir / "disco.img";
    if (!make_sparse(source, 256 * kMiB, {{0, kMiB}, {200 * kMiB, 200 * kMiB + 64 * 1024}})) {
        GTEST_SKIP() << "no holes here";
    }
    const auto reference = file_sha256(source);
    ASSERT_TRUE(reference);
    const fs::path small_disk = dir / "disco-piccolo";
    fs::create_directories(small_disk);
    const fs::path report = dir / "esito.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!norvik::test::enter_own_mount_namespace()) ::_exit(100);
        if (::mount("norvik-piccolo", small_disk.c_str(), "tmpfs", 0, "size=64m") != 0) ::_exit(102);
        const fs::path dest = small_disk / "Copie";
        const auto out = copy_batch_task({{source, source.string(), "disco.img"}}, dest);
        std::string said = out.result.failed.empty() ? "" : out.result.failed[0].reason;
        if (out.files.size() == 1) {
            said = fmt::format("{} {} {}", out.files[0].sha256, out.files[0].size, allocated(dest / out.files[0].name));
        }
        norvik::test::write_file(report, said);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 100) GTEST_SKIP() << "no mount namespace here (" << WEXITSTATUS(status) << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::istringstream said(norvik::test::read_file(report));
    std::string sha256;
    std::uint64_t size = 0, room = 0;
    said >> sha256 >> size >> room;
    ASSERT_EQ(sha256, reference->sha256) << said.str();
    EXPECT_EQ(size, 256 * kMiB);
    EXPECT_LE(room, 2 * kMiB);
}

// Puts `file`'s times back as they were after `change` ran on it.
void keeping_times(const fs::path& file, const std::function<void()>& change) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    change();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// One byte of `file` changed in place: its size stays.
void flip_a_byte(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, 100), 1);
    byte = static_cast<char>(~byte);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 100), 1);
    ::close(fd);
}

// Waits until the clock of the files' times has moved past `file`'s change
// time, so that a change made now shows in them.
void past_change_time_of(const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) return;
        ::usleep(1000);
    }
}

// A move's large copy is read back from the disk while it is made, and the
// check before its original goes reads neither file again, but only while
// both keep the identities they had: a change since, even one that keeps the
// size and puts the times back, sends them to be read again; a change of the
// times alone leaves the bytes to decide.
TEST(VerifiedCopy, ACopyReadBackWhileMadeStandsOnlyWhileNeitherFileChanged) {
    set_ui_language(Language::it);
    struct Case {
        const char* name;
        std::function<void(const fs::path& original, const fs::path& copy)> change;
        std::optional<std::string> reason;  // nothing: the original goes
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path&, const fs::path&) {}, std::nullopt},
        {"the original rewritten, its times put back",
         [](const fs::path& original, const fs::path&) { keeping_times(original, [&] { flip_a_byte(original); }); },
         "Copiato, ma l'originale è ancora lì (è cambiato durante la copia)."},
        {"the copy rewritten, its times put back",
         [](const fs::path&, const fs::path& copy) { keeping_times(copy, [&] { flip_a_byte(copy); }); },
         "Copiato, ma l'originale è ancora lì (la copia non risulta identica)."},
        {"the original's times alone changed",
         [](const fs::path& original, const fs::path&) { ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), nullptr, 0), 0); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        norvik::test::TempDir dir("norvik-copy");
        const fs::path source = dir / "estratto.pdf";
        const std::string data = content_of(kHashApartFrom + 3 * kCopyBuffer);
        norvik::test::write_file(source, data);
        const fs::path dest = dir / "Estratti";
        const auto out = copy_batch_task({{source, source.string(), "estratto.pdf"}}, dest, platform::sync_folder,
                                         ReadBack::while_copying);
        ASSERT_EQ(out.files.size(), 1u);
        ASSERT_TRUE(out.files[0].read_back_as.has_value());
        const fs::path copy = dest / out.files[0].name;
        past_change_time_of(copy);
        past_change_time_of(source);
        c.change(source, copy);
        const auto left = remove_originals_task(out.files, dest);
        if (!c.reason) {
            EXPECT_TRUE(left.empty()) << left[0].reason;
            EXPECT_FALSE(fs::exists(source));
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].reason, *c.reason);
            EXPECT_TRUE(fs::exists(source));
        }
        EXPECT_TRUE(fs::exists(copy));
    }
}

}  // namespace
}  // namespace norvik::organizer
