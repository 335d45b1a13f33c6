// The channel is a Unix stream socket pair. A message is its length (8 bytes,
// little-endian) and its bytes; a file travels as SCM_RIGHTS with the first piece.
#include "platform/helper_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

// The variables of this process's environment; start_helper copies them into the helper's.
extern char** environ;

namespace norvik::platform {
namespace {

constexpr std::size_t kHeaderSize = 8;

ChannelError system_error(int err) { return {ChannelFailure::failed, IoError::from_errno(err)}; }

// A descriptor whose flags can't be read is left as it was. Sending and receiving pass
// MSG_DONTWAIT on each call, so they don't depend on this mode.
void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits until the descriptor is ready for `events` or the deadline has passed.
std::expected<void, ChannelError> wait_ready(int fd, short events, MessageChannel::Deadline deadline) {
    // Ready also covers a hang-up or an error on the socket: the caller tries its call again and
    // learns which from that. The time left is worked out anew on each pass, so an interrupted
    // wait doesn't stretch the deadline.
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return std::unexpected(ChannelError{ChannelFailure::timed_out});
        // Rounded up, so that a wait never ends just before its deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd p{fd, events, 0};
        // The cap keeps the count within an int. With 150 seconds left the loop polls for 60, 60
        // and then 30 seconds.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 60'000)));
        if (r > 0) return {};
        if (r < 0 && errno != EINTR) return std::unexpected(system_error(errno));
    }
}

// The errors that mean the other end has gone: send and receive report them as closed, not as
// failed.
bool is_gone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

}  // namespace

std::string ChannelError::describe() const {
    switch (kind) {
    case ChannelFailure::timed_out: return "tempo esaurito";
    case ChannelFailure::closed: return "canale chiuso";
    case ChannelFailure::too_large: return "messaggio troppo lungo";
    case ChannelFailure::failed: break;
    }
    // Only a system failure gets here, and its text is the one system_error stored.
    return io.message;
}

// The descriptor has one owner: the old one is closed first, and the source is left at -1 so that
// its destructor closes nothing. Without the self check, a move onto itself would close the
// descriptor and lose it.
MessageChannel& MessageChannel::operator=(MessageChannel&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

MessageChannel::~MessageChannel() {
    if (fd_ >= 0) ::close(fd_);
}

// The deadline counts only once the socket has no room, so a message that fits goes out even if it
// has passed. Progress isn't kept between calls: after a timeout part-way, the stream stands
// inside a message, and another send would be read as the rest of it.
std::expected<void, ChannelError> MessageChannel::send(std::string_view bytes, const RegularFile* file,
                                                       Deadline deadline) {
    if (fd_ < 0) return std::unexpected(ChannelError{ChannelFailure::closed});
    std::array<char, kHeaderSize> header{};
    std::uint64_t length = bytes.size();
    // Lowest byte first, whatever the machine's order: a length of 300 gives 0x2C, 0x01 and six
    // zeros.
    for (std::size_t i = 0; i < kHeaderSize; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    std::size_t sent = 0;  // of header and bytes together
    const std::size_t total = kHeaderSize + bytes.size();
    bool file_pending = file != nullptr;
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        // The rest of the header and the bytes go in one call. With 300 bytes and 5 sent, the
        // parts are 3 and 300 long; with 20 sent, one part starts at byte 12 and is 288 long.
        if (sent < kHeaderSize) {
            parts[count++] = {header.data() + sent, kHeaderSize - sent};
            if (!bytes.empty()) parts[count++] = {const_cast<char*>(bytes.data()), bytes.size()};
        } else {
            parts[count++] = {const_cast<char*>(bytes.data()) + (sent - kHeaderSize), total - sent};
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        // Attached again on each try until some bytes have gone, since a try that sent nothing
        // didn't pass the descriptor either; after that it must not go twice.
        if (file_pending) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            const int fd = file->fd();
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        // MSG_NOSIGNAL turns a vanished reader into EPIPE instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            file_pending = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (auto ready = wait_ready(fd_, POLLOUT, deadline); !ready) return ready;
            continue;
        }
        if (n < 0 && is_gone(errno)) return std::unexpected(ChannelError{ChannelFailure::closed});
        return std::unexpected(system_error(n < 0 ? errno : EIO));
    }
    return {};
}

std::expected<ChannelMessage, ChannelError> MessageChannel::receive(std::size_t max_size, Deadline deadline) {
    if (fd_ < 0) return std::unexpected(ChannelError{ChannelFailure::closed});
    ChannelMessage message;
    std::optional<int> received_fd;
    const auto keep_fd = [&](int fd) {
        if (received_fd) ::close(fd);  // one file a message; any more are dropped
        else received_fd = fd;
    };
    // A received descriptor belongs to this call until it is adopted, so each error return in the
    // loop must come through here or leak it.
    const auto drop_fd = [&] {
        if (received_fd) ::close(*received_fd);
        received_fd.reset();
    };
    std::array<char, kHeaderSize> header{};
    std::size_t got = 0;
    std::size_t total = kHeaderSize;
    while (got < total) {
        // The header is read alone, never beyond its 8 bytes: the buffer for the rest doesn't
        // exist until the length is known, and bytes of a following message stay in the socket.
        iovec part = got < kHeaderSize ? iovec{header.data() + got, kHeaderSize - got}
                                       : iovec{message.bytes.data() + (got - kHeaderSize), total - got};
        msghdr msg{};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks received descriptors as they arrive, so a program started
        // meanwhile doesn't inherit them.
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n > 0 || (n == 0 && msg.msg_controllen > 0)) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                // The control length includes its own header: two descriptors leave 8 bytes, which
                // makes a count of 2.
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    keep_fd(fd);
                }
            }
        }
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (got == kHeaderSize && total == kHeaderSize) {
                std::uint64_t length = 0;
                for (std::size_t i = 0; i < kHeaderSize; ++i) {
                    // Without the unsigned step, a byte such as 0xC8 could be extended with its
                    // sign and set all the higher bits.
                    length |= static_cast<std::uint64_t>(static_cast<unsigned char>(header[i])) << (8 * i);
                }
                // Checked before the resize, so a length from the other end can't ask for more
                // memory than the caller allows. The refused bytes stay unread in the stream.
                if (length > max_size) {
                    drop_fd();
                    return std::unexpected(ChannelError{ChannelFailure::too_large});
                }
                message.bytes.resize(static_cast<std::size_t>(length));
                // For an empty message the total stays 8 and the loop ends here.
                total = kHeaderSize + static_cast<std::size_t>(length);
            }
            continue;
        }
        if (n == 0) {
            drop_fd();
            return std::unexpected(ChannelError{ChannelFailure::closed});
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto ready = wait_ready(fd_, POLLIN, deadline); !ready) {
                drop_fd();
                return std::unexpected(ready.error());
            }
            continue;
        }
        // Kept first, because the close in drop_fd may change errno.
        const int err = errno;
        drop_fd();
        if (is_gone(err)) return std::unexpected(ChannelError{ChannelFailure::closed});
        return std::unexpected(system_error(err));
    }
    if (received_fd) {
        auto file = adopt_regular_file(*received_fd);
        if (!file) return std::unexpected(ChannelError{ChannelFailure::failed, IoError::from(file.error())});
        message.file = std::move(*file);
    }
    return message;
}

// Ends both directions but keeps the descriptor, which the destructor still closes; a wait in poll
// on it wakes up.
void MessageChannel::shut_down() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::expected<Helper, IoError> start_helper(const std::filesystem::path& program) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(IoError::from_errno(errno));
    // Owns our end from here on, so a failed spawn closes it on return.
    MessageChannel ours(ends[0]);
    set_nonblocking(ends[0]);
    SpawnRequest request;
    request.program = program;
    for (char** e = environ; *e != nullptr; ++e) request.environment.emplace_back(*e);
    // The helper finds its end as standard input, where channel_to_parent takes it up. Our copy is
    // closed after the spawn, whether it worked or not: while it stayed open, the helper's exit
    // would not show here as the end of the stream.
    request.stdin_fd = ends[1];
    auto spawned = spawn_bound_process(request);
    ::close(ends[1]);
    if (!spawned) return std::unexpected(spawned.error());
    return Helper{std::move(spawned->process), std::move(ours)};
}

// The result owns descriptor 0 and closes it when destroyed, so a process should make only one.
MessageChannel channel_to_parent() {
    set_nonblocking(0);
    return MessageChannel(0);
}

}  // namespace norvik::platform
