#pragma once
// A private channel between the program and a helper process it starts: whole
// messages of bytes both ways, and a message may carry one open file. Every wait
// has a deadline, so a helper that hangs never holds its caller longer than that;
// the helper is bound to the program's life like every side process.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "platform/bound_process.h"
#include "platform/regular_file.h"

namespace norvik::platform {

enum class ChannelFailure {
    timed_out,  // the deadline came first
    closed,     // the other side is gone (or closed its end)
    too_large,  // the message is longer than the receiver takes
    failed,     // the system refused (text in `io`)
};

struct ChannelError {
    ChannelFailure kind;
    IoError io = {};
    // "tempo esaurito", "canale chiuso", "messaggio troppo lungo" or the system's text.
    std::string describe() const;
};

struct ChannelMessage {
    std::string bytes;
    std::optional<RegularFile> file;
};

class MessageChannel {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    MessageChannel() = default;
    explicit MessageChannel(int fd) : fd_(fd) {}  // takes the descriptor over
    MessageChannel(MessageChannel&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    MessageChannel& operator=(MessageChannel&& other) noexcept;
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;
    ~MessageChannel();

    // One message, with `file` handed along when given (the receiver gets its own
    // descriptor of the same open file).
    std::expected<void, ChannelError> send(std::string_view bytes, const RegularFile* file, Deadline deadline);

    // The next whole message. A message longer than `max_size` is `too_large`, and
    // the channel is of no further use then. A file that comes along must be a
    // regular file, else the message `failed`.
    std::expected<ChannelMessage, ChannelError> receive(std::size_t max_size, Deadline deadline);

    // Ends the channel both ways, for this side and the other: a receive
    // waiting on another thread returns `closed` at once.
    void shut_down();

private:
    int fd_ = -1;
};

struct Helper {
    std::unique_ptr<BoundProcess> process;
    MessageChannel channel;
};

// Starts the program with the other end of a new channel as its standard input,
// standard output and error on the null device, in the caller's environment.
std::expected<Helper, IoError> start_helper(const std::filesystem::path& program);

// The helper's own end: its standard input.
MessageChannel channel_to_parent();

}  // namespace norvik::platform
