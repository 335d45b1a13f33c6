// The program's own files: whatever stands at the name but a file is
// replaced, never waited on nor followed, and a file there is opened as asked.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "platform/name_traps.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// A listening socket bound at `path`, as a leftover of another program.
int bind_socket(const fs::path& path) {
    // The zeroed address and the size minus one keep sun_path terminated; a longer path would be
    // cut. The caller owns the returned descriptor, which may be negative: a failure is recorded
    // here but does not stop the function.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ADD_FAILURE() << "socket at " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Each case puts something at a fresh name, opens that name, writes "new" through the descriptor
// and reads the result back by path. Reading by path shows that the name and the descriptor lead
// to the same file.
TEST(OwnFile, WhateverStandsAtTheNameButAFileIsReplacedAndAFileIsOpenedAsAsked) {
    test::TempDir dir("norvik-own-file");
    test::write_file(dir / "elsewhere", "not ours");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> place;  // what stands at the name first
        OwnFileMode mode;
        const char* replaced;  // nullptr: nothing was replaced
        const char* content;   // after writing "new" through the file
    };
    // Both descriptors are set from inside the cases' lambdas and stay open through the loop, so
    // the FIFO keeps its reader and the socket its listener while the name is opened.
    int held_reader = -1;
    int socket_fd = -1;
    // The three modes differ in what "new" does to old bytes: append turns "old," into "old,new",
    // truncate leaves "new", and keep writes from the start without emptying, so "old,more"
    // becomes "new,more".
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, OwnFileMode::append, nullptr, "new"},
        {"file-append", [](const fs::path& p) { test::write_file(p, "old,"); }, OwnFileMode::append, nullptr,
         "old,new"},
        {"file-truncate", [](const fs::path& p) { test::write_file(p, "old,"); }, OwnFileMode::truncate, nullptr,
         "new"},
        {"file-keep", [](const fs::path& p) { test::write_file(p, "old,more"); }, OwnFileMode::keep, nullptr,
         "new,more"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, OwnFileMode::append,
         "una FIFO", "new"},
        // A FIFO someone reads: an open for writing would not even wait.
        {"fifo-with-reader",
         [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
             // O_NONBLOCK lets the read end open at once though no writer exists. With a reader
             // present the deadline could not reveal a FIFO opened by mistake; the replaced text
             // and the file type do.
             held_reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         },
         OwnFileMode::truncate, "una FIFO", "new"},
        {"fifo-keep", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, OwnFileMode::keep,
         "una FIFO", "new"},
        {"socket", [&](const fs::path& p) { socket_fd = bind_socket(p); }, OwnFileMode::append, "un socket", "new"},
        {"link-to-file", [&](const fs::path& p) { fs::create_symlink(dir / "elsewhere", p); }, OwnFileMode::append,
         "un collegamento simbolico", "new"},
        {"link-to-device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, OwnFileMode::keep,
         "un collegamento simbolico", "new"},
        {"dangling-link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); },
         OwnFileMode::truncate, "un collegamento simbolico", "new"},
        // Another name of someone's file: neither emptied nor added to.
        {"second-name-truncate", [&](const fs::path& p) { fs::create_hard_link(dir / "elsewhere", p); },
         OwnFileMode::truncate, "un collegamento fisico a un altro file", "new"},
        {"second-name-append", [&](const fs::path& p) { fs::create_hard_link(dir / "elsewhere", p); },
         OwnFileMode::append, "un collegamento fisico a un altro file", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        c.place(path);
        // Two layers of result: the outer optional is empty when the open had to be freed from a
        // wait, the inner expected holds the open's own error. The path doubles as the FIFO whose
        // other end is opened to free it.
        const auto opened = test::within_deadline<std::expected<OwnFile, std::error_code>>(
            [&] { return open_own_file(path, c.mode); }, path);
        ASSERT_TRUE(opened) << "the open waited";
        ASSERT_TRUE(*opened) << (*opened).error().message();
        const OwnFile& own = **opened;
        EXPECT_EQ(own.replaced, c.replaced ? std::optional<std::string>(c.replaced) : std::nullopt);
        ASSERT_EQ(::write(own.file.fd(), "new", 3), 3);
        // symlink_status does not follow links, so a link left in place would fail here even if
        // its target were a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(test::read_file(path), c.content);
        // The descriptor must not pass to programs started later by exec.
        EXPECT_NE(::fcntl(own.file.fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not ours") << "a link's target was written";
    // Two cases gave this file a second name; a count of 1 shows that both names now belong to new
    // files.
    EXPECT_EQ(fs::hard_link_count(dir / "elsewhere"), 1u);
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a dangling link's target was made";
    if (held_reader >= 0) ::close(held_reader);
    if (socket_fd >= 0) ::close(socket_fd);

    // A folder is no file, and stays.
    fs::create_directory(dir / "folder");
    // A folder is refused with an error, whereas clearing its name succeeds and reports nothing
    // replaced; neither call may move or remove it.
    EXPECT_EQ(open_own_file(dir / "folder", OwnFileMode::append).error(), std::errc::is_a_directory);
    EXPECT_EQ(clear_own_file_name(dir / "folder").value(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// Refusals are told apart by error: a FIFO or a link is not a file, while a regular file beyond
// the size limit is too large.
TEST(OwnFile, ReadsRefuseLinksAndFifosWithoutWaiting) {
    test::TempDir dir("norvik-own-file");
    test::write_file(dir / "file", "bytes");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The target is a readable file with the same bytes, so a read that followed the link would
    // succeed and be caught.
    fs::create_symlink(dir / "file", dir / "link");
    ::close(::open((dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Sets a length of 1 GiB without writing data, so the size check is exercised without filling
    // the disk.
    ASSERT_EQ(::truncate((dir / "sparse").c_str(), off_t{1} << 30), 0);
    struct Case {
        const char* name;
        std::error_code error;  // none: read whole
    };
    const Case cases[] = {
        {"file", {}},
        {"fifo", not_a_file_error()},
        {"link", not_a_file_error()},
        {"sparse", too_large_error()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The deadline gets the FIFO's path in every case, since that is the one name here where
        // an open could wait.
        const auto got = test::within_deadline<std::expected<std::string, std::error_code>>(
            [&] { return read_own_file(dir / c.name); }, dir / "fifo");
        ASSERT_TRUE(got) << "the read waited";
        // A default error_code converts to false, so the "file" case takes the other branch and
        // compares the bytes.
        if (c.error) {
            ASSERT_FALSE(*got);
            EXPECT_EQ(got->error(), c.error) << got->error().message();
        } else {
            EXPECT_EQ(got->value(), "bytes");
        }
    }
    EXPECT_EQ(non_file_at(dir / "fifo"), "una FIFO");
    EXPECT_EQ(non_file_at(dir / "link"), "un collegamento simbolico");
    // An ordinary file and a missing name both give nothing, so this result alone does not say
    // that a file exists.
    EXPECT_EQ(non_file_at(dir / "file"), std::nullopt);
    EXPECT_EQ(non_file_at(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace norvik::platform
