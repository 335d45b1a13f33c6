#include "platform/linux/instance_hand_over.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/language.h"
#include "platform/linux/instance_protocol.h"

namespace norvik::platform {
namespace {
using namespace std::chrono_literals;
using HandOverClock = std::chrono::steady_clock;

// How long a later start tries to reach the first, all told: the first may
// hold its lock but not listen yet, or be hearing other starts.
constexpr auto kHandOverLimit = 5s;
// Between two tries.
constexpr auto kRetryPause = 100ms;

// Why a later start could not reach the first: the user reads it.
constexpr BiText kSocketPathTooLong{"il percorso del socket è troppo lungo", "the socket's path is too long"};
constexpr BiText kNotListening{"non risponde alle nuove aperture", "it doesn't answer new starts"};
constexpr BiText kNoAnswer{"non ha risposto entro 5 secondi", "it didn't answer within 5 seconds"};
constexpr BiText kOtherUser{"a rispondere è un programma di un altro utente", "a program of another user answered"};
constexpr BiText kNotNorvik{"a rispondere non è Norvik", "what answered isn't Norvik"};
constexpr BiText kBusy{"è occupata con altre aperture", "it's busy with other starts"};

// Milliseconds left until `deadline`, for poll.
int millis_until(HandOverClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - HandOverClock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool ready_before(int fd, short events, HandOverClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millis_until(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

enum class Exchange { heard, busy, silent, stranger };

// Sends the message on the connected `fd` and reads the reply, all within
// the deadline. A first that is busy answers at once and closes, maybe
// before the message is through: its answer is read all the same.
Exchange exchange(int fd, std::string_view message, HandOverClock::time_point deadline) {
    while (!message.empty()) {
        if (!ready_before(fd, POLLOUT, deadline)) return Exchange::silent;
        const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        message.remove_prefix(static_cast<std::size_t>(n));
    }
    if (message.empty()) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[64];
    for (;;) {
        if (!ready_before(fd, POLLIN, deadline)) return Exchange::silent;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.size() > std::max(kHeardReply.size(), kBusyReply.size())) return Exchange::stranger;
    }
    if (reply == kBusyReply) return Exchange::busy;
    // Heard only once the whole message went: the first answers nothing less.
    return reply == kHeardReply && message.empty() ? Exchange::heard : Exchange::stranger;
}

HandOver failed(const BiText& why) { return {HandOver::Outcome::failed, std::string(why.pick())}; }

}  // namespace

HandOver hand_over(const SocketOf& socket_of, const std::vector<std::string>& args) {
    std::error_code ec;
    const std::string message = encode_start(std::filesystem::current_path(ec).string(), args);
    HandOver last = failed(kNotListening);
    const auto deadline = HandOverClock::now() + kHandOverLimit;
    const auto pause = [&] {
        std::this_thread::sleep_for(std::min<HandOverClock::duration>(kRetryPause, deadline - HandOverClock::now()));
    };
    while (HandOverClock::now() < deadline) {
        const auto socket_path = socket_of();
        sockaddr_un addr;
        if (!socket_path) {
            pause();
            continue;
        }
        if (!socket_address(*socket_path, addr)) return failed(kSocketPathTooLong);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return {HandOver::Outcome::failed, std::strerror(errno)};
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Missing or refusing: the first may not listen yet. A full
            // queue: it is hearing others.
            const int err = errno;
            ::close(fd);
            last = err == ENOENT || err == ECONNREFUSED ? failed(kNotListening)
                   : err == EAGAIN                      ? HandOver{HandOver::Outcome::busy, std::string(kBusy.pick())}
                                                        : HandOver{HandOver::Outcome::failed, std::strerror(err)};
            pause();
            continue;
        }
        // Nothing goes to a listener of another user.
        if (!same_user_at_other_end(fd)) {
            ::close(fd);
            return failed(kOtherUser);
        }
        const Exchange answer = exchange(fd, message, deadline);
        ::close(fd);
        switch (answer) {
        case Exchange::heard: return {HandOver::Outcome::heard, {}};
        case Exchange::busy:
            last = {HandOver::Outcome::busy, std::string(kBusy.pick())};
            pause();
            continue;
        case Exchange::silent:
            // A copy that said it was busy is running: a last try that the
            // bound cut short (on a loaded machine its answer may need longer
            // than what was left) does not make it a copy that never answers.
            if (last.outcome == HandOver::Outcome::busy) return last;
            return failed(kNoAnswer);
        case Exchange::stranger: return failed(kNotNorvik);
        }
    }
    return last;
}

}  // namespace norvik::platform
