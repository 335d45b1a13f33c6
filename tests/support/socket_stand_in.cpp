#include "support/socket_stand_in.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace norvik::test {

SocketStandIn::SocketStandIn(const std::filesystem::path& socket, std::string reply, std::optional<uid_t> user)
    : SocketStandIn(socket, std::vector<std::string>{std::move(reply)}, user) {}

SocketStandIn::SocketStandIn(const std::filesystem::path& socket, std::vector<std::string> replies,
                             std::optional<uid_t> user) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    // Bound and listening before the constructor returns: a caller is queued at once.
    if (!user && ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    pid_ = ::fork();
    if (pid_ != 0) {
        ::close(fd);
        return;
    }
    // A listener's credentials are those it has when it starts listening.
    if (user && (::setresuid(*user, *user, *user) != 0 || ::listen(fd, 4) != 0)) ::_exit(2);
    // Every caller in turn, as a program that keeps answering would.
    for (std::size_t n = 0;; ++n) {
        const int conn = ::accept(fd, nullptr, nullptr);
        if (conn < 0) ::_exit(3);
        char buf[4096];
        while (::read(conn, buf, sizeof buf) > 0) {
        }
        const std::string& reply = replies.empty() ? std::string() : replies[std::min(n, replies.size() - 1)];
        if (reply.empty()) ::pause();
        (void)!::write(conn, reply.data(), reply.size());
        ::close(conn);
    }
}

SocketStandIn::~SocketStandIn() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace norvik::test
