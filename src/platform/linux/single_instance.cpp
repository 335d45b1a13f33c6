#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "core/language.h"

namespace norvik::platform {

struct SingleInstanceAccess {
    static SingleInstance* make() { return new SingleInstance(); }
    static int& lock_fd(SingleInstance& s) { return s.lock_fd_; }
    static int& data_lock_fd(SingleInstance& s) { return s.data_lock_fd_; }
    static int& listen_fd(SingleInstance& s) { return s.listen_fd_; }
    static unsigned& watch(SingleInstance& s) { return s.watch_; }
    static std::filesystem::path& socket_path(SingleInstance& s) { return s.socket_path_; }
    static std::function<void(SecondStart)>& callback(SingleInstance& s) { return s.on_second_start_; }
};

namespace {
using namespace std::chrono_literals;
using A = SingleInstanceAccess;

std::string errno_text() { return std::strerror(errno); }

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// The message: the working folder, then each argument, each ended by NUL.
std::string encode(const std::vector<std::string>& args) {
    std::string out;
    std::error_code ec;
    out += std::filesystem::current_path(ec).string();
    out += '\0';
    for (const auto& a : args) {
        out += a;
        out += '\0';
    }
    return out;
}

SecondStart decode(const std::string& data) {
    SecondStart s;
    std::size_t i = 0;
    bool first = true;
    while (i < data.size()) {
        const auto end = data.find('\0', i);
        std::string part = data.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (first) s.working_dir = std::move(part);
        else s.args.push_back(std::move(part));
        first = false;
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return s;
}

void set_timeouts(int fd, std::chrono::milliseconds t) {
    timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto& self = *static_cast<SingleInstance*>(data);
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return G_SOURCE_CONTINUE;
    // Only the same user may wake us, whatever the folder's rights.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        ::close(conn);
        return G_SOURCE_CONTINUE;
    }
    set_timeouts(conn, 1000ms);
    std::string data_in;
    char buf[4096];
    for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0 && data_in.size() < 1 << 20;) data_in.append(buf, n);
    (void)!::write(conn, "ok\n", 3);
    ::close(conn);
    if (auto& cb = A::callback(self)) cb(decode(data_in));
    return G_SOURCE_CONTINUE;
}

// Why a later start could not wake the first: the user reads it.
constexpr BiText kSocketPathTooLong{"il percorso del socket è troppo lungo", "the socket's path is too long"};
constexpr BiText kFirstDidNotAnswer{"la Norvik già aperta non ha risposto", "the Norvik already open didn't answer"};

// Where the first listens: asked again at each try, since a first that
// holds its lock may not have said so yet.
using SocketOf = std::function<std::optional<std::filesystem::path>()>;

// Hands this start to the first process; tries for a while, since the first
// may hold the lock but not listen yet. The answer is for the user.
std::string hand_over(const SocketOf& socket_of, const std::vector<std::string>& args) {
    const std::string message = encode(args);
    std::string last_error(kFirstDidNotAnswer.pick());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_un addr;
        if (const auto socket_path = socket_of(); !socket_path) {
            std::this_thread::sleep_for(100ms);
            continue;
        } else if (!socket_address(*socket_path, addr)) {
            return std::string(kSocketPathTooLong.pick());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno_text();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            set_timeouts(fd, 5000ms);
            const bool sent = ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
            ::shutdown(fd, SHUT_WR);
            char reply[8];
            const bool acknowledged = sent && ::read(fd, reply, sizeof reply) > 0;
            ::close(fd);
            if (acknowledged) return {};
            return std::string(kFirstDidNotAnswer.pick());
        }
        last_error = errno_text();
        ::close(fd);
        std::this_thread::sleep_for(100ms);
    }
    return last_error;
}

// The socket the holder of the data folder's lock wrote into the lock file;
// nothing while it has not written it yet.
std::optional<std::filesystem::path> recorded_socket(const std::filesystem::path& data_lock) {
    const int fd = ::open(data_lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buf[sizeof(sockaddr_un::sun_path) + 1];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0 || buf[0] != '/') return std::nullopt;
    return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)));
}

// Tells later starts of other sessions where this process listens.
void record_socket(int data_lock_fd, const std::filesystem::path& socket_path) {
    const std::string& text = socket_path.native();
    if (::ftruncate(data_lock_fd, 0) != 0) return;
    (void)!::pwrite(data_lock_fd, text.data(), text.size(), 0);
}

enum class Locked { yes, busy, failed };

// Opens (creating) and locks `path` without waiting; `fd` is set on `yes`.
Locked lock_file(const std::filesystem::path& path, int& fd, std::string& error) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path.string() + ": " + errno_text();
        return Locked::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::yes;
    const int err = errno;
    ::close(fd);
    fd = -1;
    if (err == EWOULDBLOCK) return Locked::busy;
    error = path.string() + ": " + std::strerror(err);
    return Locked::failed;
}

}  // namespace

SingleInstance::~SingleInstance() {
    if (watch_) g_source_remove(watch_);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    if (data_lock_fd_ >= 0) ::close(data_lock_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& dir,
                                                               const std::filesystem::path& data_lock,
                                                               const std::vector<std::string>& args,
                                                               std::function<void(SecondStart)> on_second_start) {
    const auto lock_path = dir / "istanza.lock";
    const auto socket_path = dir / "istanza.sock";
    std::string error;
    int lock_fd = -1;
    switch (lock_file(lock_path, lock_fd, error)) {
    case Locked::failed: return std::unexpected(error);
    case Locked::busy: {
        InstanceClaim claim;
        claim.handed_over = true;
        claim.note = hand_over([&] { return std::optional(socket_path); }, args);
        return claim;
    }
    case Locked::yes: break;
    }
    // First in this session; a copy of another session may still run on the
    // same data folder, and then this start is that copy's later start.
    int data_lock_fd = -1;
    std::string data_lock_error;
    switch (lock_file(data_lock, data_lock_fd, data_lock_error)) {
    case Locked::busy: {
        ::close(lock_fd);
        InstanceClaim claim;
        claim.handed_over = true;
        claim.note = hand_over([&] { return recorded_socket(data_lock); }, args);
        return claim;
    }
    case Locked::yes:
        // What an earlier holder wrote is stale until this one listens.
        (void)!::ftruncate(data_lock_fd, 0);
        break;
    case Locked::failed: break;
    }

    std::unique_ptr<SingleInstance> self(A::make());
    A::lock_fd(*self) = lock_fd;
    A::data_lock_fd(*self) = data_lock_fd;
    A::callback(*self) = std::move(on_second_start);
    InstanceClaim claim;
    claim.data_lock_error = std::move(data_lock_error);
    sockaddr_un addr;
    if (!socket_address(socket_path, addr)) {
        claim.note = "percorso del socket troppo lungo: " + socket_path.string();
    } else {
        // Whoever held the lock before us is gone: its socket is stale.
        ::unlink(socket_path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
            A::listen_fd(*self) = fd;
            A::socket_path(*self) = socket_path;
            A::watch(*self) = g_unix_fd_add(fd, G_IO_IN, on_connection, self.get());
            if (data_lock_fd >= 0) record_socket(data_lock_fd, socket_path);
        } else {
            claim.note = socket_path.string() + ": " + errno_text();
            if (fd >= 0) ::close(fd);
        }
    }
    claim.first = std::move(self);
    return claim;
}

}  // namespace norvik::platform
