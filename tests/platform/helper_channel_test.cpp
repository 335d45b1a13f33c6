/*
 * Checks a message channel over a local stream socket, which carries bytes and at most one open
 * file, and the helper processes that talk over such a channel. The channel tests hold both ends
 * in one process and use a second thread where a send has to overlap its receive. Waits take an
 * absolute deadline, and failures arrive as a kind: timed out, closed or too large. The helper
 * tests run small shell scripts and end them by dropping the channel, which gives the script the
 * end of its input.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/helper_channel.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pair {
    MessageChannel a;
    MessageChannel b;
};

// Both ends are non-blocking, so that a wait can be bounded by the channel's deadline and not by
// the socket. Each MessageChannel takes over its descriptor.
Pair channel_pair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    return {MessageChannel(ends[0]), MessageChannel(ends[1])};
}

TEST(MessageChannel, CarriesWholeMessagesAndOneFile) {
    test::TempDir dir("norvik-channel");
    test::write_file(dir / "documento.pdf", "contenuto");
    struct Case {
        const char* what;
        std::string bytes;
        bool with_file;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"one byte with a file", "x", true},
        {"larger than the socket's buffer", std::string(8u << 20, 'p'), false},
        {"larger, with a file", std::string(3u << 20, 'q'), true},
    };
    auto [a, b] = channel_pair();
    for (const auto& c : cases) {
        auto file = open_regular_file(dir / "documento.pdf");
        ASSERT_TRUE(file);
        std::expected<void, ChannelError> sent;
        // Sending needs its own thread: a message larger than the socket's buffer cannot finish
        // until the other end reads. The thread is joined before sent is looked at.
        std::jthread sender([&] { sent = a.send(c.bytes, c.with_file ? &*file : nullptr, Clock::now() + 60s); });
        auto got = b.receive(16u << 20, Clock::now() + 60s);
        sender.join();
        ASSERT_TRUE(sent) << c.what << ": " << sent.error().describe();
        ASSERT_TRUE(got) << c.what << ": " << got.error().describe();
        EXPECT_EQ(got->bytes, c.bytes) << c.what;
        ASSERT_EQ(got->file.has_value(), c.with_file) << c.what;
        if (c.with_file) {
            // A file passed over a socket arrives as a new descriptor, and the sender's stays
            // open, so within one process the two numbers must differ.
            EXPECT_NE(got->file->fd(), file->fd());
            EXPECT_EQ(got->file->read_up_to(100).value(), "contenuto") << c.what;
        }
    }
    // And back the other way.
    ASSERT_TRUE(b.send("risposta", nullptr, Clock::now() + 60s));
    EXPECT_EQ(a.receive(100, Clock::now() + 60s).value().bytes, "risposta");
}

TEST(MessageChannel, EveryWaitEndsAtItsDeadlineOrWhenThePeerIsGone) {
    {
        auto [a, b] = channel_pair();
        const auto start = Clock::now();
        const auto got = b.receive(100, start + 300ms);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, ChannelFailure::timed_out);
        EXPECT_GE(Clock::now() - start, 300ms);
        // A deadline already past still gives timed_out, not a wait.
        EXPECT_EQ(b.receive(100, Clock::now() - 1s).error().kind, ChannelFailure::timed_out);
    }
    {
        // A sender whose peer never reads stops at its deadline too.
        auto [a, b] = channel_pair();
        const auto sent = a.send(std::string(16u << 20, 'x'), nullptr, Clock::now() + 300ms);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind, ChannelFailure::timed_out);
    }
    {
        auto [a, b] = channel_pair();
        // Assigning an empty channel drops the old one and closes its end.
        a = MessageChannel();
        EXPECT_EQ(b.receive(100, Clock::now() + 60s).error().kind, ChannelFailure::closed);
        // Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the
        // whole test program; the caller must get an error instead.
        EXPECT_EQ(b.send("x", nullptr, Clock::now() + 60s).error().kind, ChannelFailure::closed);
    }
    {
        // Gone in the middle of a message.
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        MessageChannel b(ends[1]);
        // Only two bytes of text follow the eight leading ones before the end closes. A message
        // cut off like this must be reported as closed, not handed over in part.
        const char partial[] = {10, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'};
        ASSERT_EQ(::write(ends[0], partial, sizeof partial), static_cast<ssize_t>(sizeof partial));
        ::close(ends[0]);
        EXPECT_EQ(b.receive(100, Clock::now() + 60s).error().kind, ChannelFailure::closed);
    }
    {
        auto [a, b] = channel_pair();
        ASSERT_TRUE(a.send(std::string(101, 'x'), nullptr, Clock::now() + 60s));
        // The receiver sets the bound: 101 bytes against a limit of 100 fail, though the send
        // itself succeeded.
        EXPECT_EQ(b.receive(100, Clock::now() + 60s).error().kind, ChannelFailure::too_large);
    }
}

TEST(StartHelper, TheHelperTalksOnItsStandardInput) {
    test::TempDir dir("norvik-channel");
    const auto echo = dir / "eco";
    // The channel is the script's standard input and works both ways, so cat writes back to
    // descriptor 0. With exec, cat takes over the shell's process, and the status awaited below is
    // its own.
    test::write_file(echo, "#!/bin/sh\nexec cat >&0\n");  // every message comes back as it went
    ::chmod(echo.c_str(), 0755);
    auto helper = start_helper(echo);
    ASSERT_TRUE(helper) << helper.error().message;
    ASSERT_TRUE(helper->channel.send("ciao", nullptr, Clock::now() + 60s));
    EXPECT_EQ(helper->channel.receive(100, Clock::now() + 60s).value().bytes, "ciao");

    helper->channel = MessageChannel();  // the helper sees the end of its input and ends
    const auto status = helper->process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);

    // A program that does not exist is reported by start_helper itself, not later through an exit
    // status.
    const auto missing = start_helper(dir / "manca");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

// The process is gone for good: not running, and no zombie left behind.
bool collected(pid_t pid) {
    // A zombie still has its entry in /proc, so the file fails to open only once the process has
    // been collected.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return !stat.is_open();
}

// A helper that ends by itself (an idle PDF reader does after a while) is
// collected at once, whether its owner keeps its handle without waiting or
// has already let it go.
TEST(StartHelper, AHelperThatEndsLeavesNoZombie) {
    test::TempDir dir("norvik-channel");
    const auto reader = dir / "lettore";
    test::write_file(reader, "#!/bin/sh\nexec cat >/dev/null\n");  // ends when its input does
    ::chmod(reader.c_str(), 0755);
    for (const bool keep_handle : {true, false}) {
        auto helper = start_helper(reader);
        ASSERT_TRUE(helper) << helper.error().message;
        // The pid has to be read now, since the handle may be gone by the next line.
        const pid_t pid = helper->process->pid();
        if (!keep_handle) helper->process.reset();
        helper->channel = MessageChannel();  // it sees the end of its input and ends
        EXPECT_TRUE(test::wait_until([&] { return collected(pid); }, 30s)) << (keep_handle ? "kept" : "let go");
        if (!keep_handle) continue;
        const auto status = helper->process->try_wait();
        // The outer result says whether asking worked, the inner one whether the process has
        // ended. The exit code must still be there although the process was already collected.
        ASSERT_TRUE(status && *status);
        EXPECT_EQ((*status)->code, 0);
    }
}

}  // namespace
}  // namespace norvik::platform
