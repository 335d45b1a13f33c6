#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "core/language.h"
#include "platform/durable_file.h"
#include "platform/linux/lock_files.h"
#include "platform/regular_file.h"

namespace norvik::platform {

// A later start being heard: its connection, what it has sent so far, and
// the main loop's watch and deadline on it.
struct SingleInstance::Caller {
    int fd = -1;
    std::string data;
    unsigned watch = 0;
    unsigned deadline = 0;
    SingleInstance* owner = nullptr;
};

struct SingleInstanceAccess {
    static SingleInstance* make() { return new SingleInstance(); }
    static int& lock_fd(SingleInstance& s) { return s.lock_fd_; }
    static int& data_lock_fd(SingleInstance& s) { return s.data_lock_fd_; }
    static std::optional<CreatedLock>& created_lock(SingleInstance& s) { return s.created_lock_; }
    static int& listen_fd(SingleInstance& s) { return s.listen_fd_; }
    static unsigned& watch(SingleInstance& s) { return s.watch_; }
    static std::filesystem::path& socket_path(SingleInstance& s) { return s.socket_path_; }
    static std::function<void(SecondStart)>& callback(SingleInstance& s) { return s.on_second_start_; }
    static std::vector<std::unique_ptr<SingleInstance::Caller>>& callers(SingleInstance& s) { return s.callers_; }
};

namespace {
using namespace std::chrono_literals;
using A = SingleInstanceAccess;
using Caller = SingleInstance::Caller;
using Clock = std::chrono::steady_clock;

// What the first answers a later start it has heard: a reply of any other
// text comes from a program that is not this one.
constexpr std::string_view kHeardReply = "norvik: avvio ricevuto\n";
// How long the first listens to one later start, whole: a caller that
// trickles its message is dropped, never waited for.
constexpr auto kHearingLimit = 2s;
// Later starts heard at once; more wait in the socket's queue.
constexpr std::size_t kMostCallers = 8;
// A message longer than any working folder and arguments.
constexpr std::size_t kMessageLimit = 1 << 20;
// How long a later start tries to reach the first, all told: the first may
// hold its lock but not listen yet.
constexpr auto kHandOverLimit = 5s;

// Why a later start could not reach the first: the user reads it.
constexpr BiText kSocketPathTooLong{"il percorso del socket è troppo lungo", "the socket's path is too long"};
constexpr BiText kNotListening{"non risponde alle nuove aperture", "it doesn't answer new starts"};
constexpr BiText kNoAnswer{"non ha risposto entro 5 secondi", "it didn't answer within 5 seconds"};
constexpr BiText kOtherUser{"a rispondere è un programma di un altro utente", "a program of another user answered"};
constexpr BiText kNotNorvik{"a rispondere non è Norvik", "what answered isn't Norvik"};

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

bool same_user_at_other_end(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

// Ends the hearing of `caller`: its watches go, its connection closes.
std::unique_ptr<Caller> release_caller(Caller* caller) {
    auto& callers = A::callers(*caller->owner);
    std::unique_ptr<Caller> taken;
    for (auto it = callers.begin(); it != callers.end(); ++it) {
        if (it->get() != caller) continue;
        taken = std::move(*it);
        callers.erase(it);
        break;
    }
    if (caller->watch) g_source_remove(caller->watch);
    if (caller->deadline) g_source_remove(caller->deadline);
    ::close(caller->fd);
    return taken;
}

gboolean on_caller_deadline(gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    caller->deadline = 0;  // this source ends with its false return
    release_caller(caller);
    return G_SOURCE_REMOVE;
}

gboolean on_caller_readable(gint fd, GIOCondition, gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            caller->data.append(buf, static_cast<std::size_t>(n));
            if (caller->data.size() <= kMessageLimit) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return G_SOURCE_CONTINUE;
        } else if (n == 0) {
            // The whole message: the reply fits the socket's buffer at once.
            (void)!::send(fd, kHeardReply.data(), kHeardReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            SingleInstance& owner = *caller->owner;
            caller->watch = 0;
            const std::string message = std::move(caller->data);
            release_caller(caller);
            if (auto& cb = A::callback(owner)) cb(decode(message));
            return G_SOURCE_REMOVE;
        }
        // Too long, or a broken connection.
        caller->watch = 0;
        release_caller(caller);
        return G_SOURCE_REMOVE;
    }
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto& self = *static_cast<SingleInstance*>(data);
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) return G_SOURCE_CONTINUE;
    // Only the same user may wake us, whatever the folder's rights.
    if (!same_user_at_other_end(conn) || A::callers(self).size() >= kMostCallers) {
        ::close(conn);
        return G_SOURCE_CONTINUE;
    }
    auto caller = std::make_unique<Caller>();
    caller->fd = conn;
    caller->owner = &self;
    caller->watch = g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_caller_readable,
                                  caller.get());
    caller->deadline = g_timeout_add(static_cast<guint>(std::chrono::milliseconds(kHearingLimit).count()),
                                     on_caller_deadline, caller.get());
    A::callers(self).push_back(std::move(caller));
    return G_SOURCE_CONTINUE;
}

// Milliseconds left until `deadline`, for poll.
int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool ready_before(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millis_until(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

enum class Exchange { heard, silent, stranger };

// Sends the message on the connected `fd` and reads the reply, all within
// the deadline.
Exchange exchange(int fd, std::string_view message, Clock::time_point deadline) {
    while (!message.empty()) {
        if (!ready_before(fd, POLLOUT, deadline)) return Exchange::silent;
        const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Exchange::stranger;
        message.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[64];
    for (;;) {
        if (!ready_before(fd, POLLIN, deadline)) return Exchange::silent;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Exchange::stranger;
        if (n == 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.size() > kHeardReply.size()) return Exchange::stranger;
    }
    return reply == kHeardReply ? Exchange::heard : Exchange::stranger;
}

// Where the first listens: asked again at each try, since a first that
// holds its lock may not have said so yet.
using SocketOf = std::function<std::optional<std::filesystem::path>()>;

// Hands this start to the first process, within one deadline. Empty when the
// first heard it, else why not, for the user.
std::string hand_over(const SocketOf& socket_of, const std::vector<std::string>& args) {
    const std::string message = encode(args);
    std::string why(kNotListening.pick());
    const auto deadline = Clock::now() + kHandOverLimit;
    const auto pause = [&] { std::this_thread::sleep_for(std::min<Clock::duration>(100ms, deadline - Clock::now())); };
    while (Clock::now() < deadline) {
        const auto socket_path = socket_of();
        sockaddr_un addr;
        if (!socket_path) {
            pause();
            continue;
        }
        if (!socket_address(*socket_path, addr)) return std::string(kSocketPathTooLong.pick());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return errno_text();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Missing or refusing: the first may not listen yet. A full queue: it is busy.
            const int err = errno;
            ::close(fd);
            why = err == ENOENT || err == ECONNREFUSED ? std::string(kNotListening.pick())
                  : err == EAGAIN                      ? std::string(kNoAnswer.pick())
                                                       : std::string(std::strerror(err));
            pause();
            continue;
        }
        // Nothing goes to a listener of another user.
        if (!same_user_at_other_end(fd)) {
            ::close(fd);
            return std::string(kOtherUser.pick());
        }
        const Exchange answer = exchange(fd, message, deadline);
        ::close(fd);
        switch (answer) {
        case Exchange::heard: return {};
        case Exchange::silent: return std::string(kNoAnswer.pick());
        case Exchange::stranger: return std::string(kNotNorvik.pick());
        }
    }
    return why;
}

// The socket the holder of the data folder's lock wrote into the lock file;
// nothing while it has not written it yet, or when the name holds no file.
std::optional<std::filesystem::path> recorded_socket(const std::filesystem::path& data_lock) {
    auto file = open_regular_file_no_follow(data_lock);
    if (!file) return std::nullopt;
    // A socket's path fits sun_path; a longer text names none.
    const auto text = file->read_up_to(sizeof(sockaddr_un::sun_path));
    if (!text || text->empty() || (*text)[0] != '/' || text->size() >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    return std::filesystem::path(*text);
}

// Tells later starts of other sessions where this process listens.
void record_socket(int data_lock_fd, const std::filesystem::path& socket_path) {
    const std::string& text = socket_path.native();
    if (::ftruncate(data_lock_fd, 0) != 0) return;
    (void)!::pwrite(data_lock_fd, text.data(), text.size(), 0);
}

enum class Locked { yes, busy, no_locks, failed };

// Opens (creating) and locks `path` without waiting; `fd` is set on `yes`,
// and on `no_locks`, where the file system keeps no locks: the file is
// open, unlocked.
Locked lock_file(const std::filesystem::path& path, int& fd, std::string& error) {
    const auto opened = open_lock_file(path, true);
    if (!opened) {
        error = path.string() + ": " + opened.error().message();
        return Locked::failed;
    }
    fd = *opened;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::yes;
    const int err = errno;
    if (keeps_no_locks(err)) return Locked::no_locks;
    ::close(fd);
    fd = -1;
    if (err == EWOULDBLOCK) return Locked::busy;
    error = path.string() + ": " + std::strerror(err);
    return Locked::failed;
}

// The file that stands in for the data folder's lock where it keeps none.
std::filesystem::path created_lock_path(const std::filesystem::path& data_lock) {
    std::filesystem::path p = data_lock;
    p += ".proprietario";
    return p;
}

InstanceClaim handed_over(std::string note) {
    InstanceClaim claim;
    claim.handed_over = true;
    claim.note = std::move(note);
    return claim;
}

// The later start of a first that holds the data folder's lock.
InstanceClaim hand_over_through(const std::filesystem::path& data_lock, const std::vector<std::string>& args) {
    return handed_over(hand_over([&] { return recorded_socket(data_lock); }, args));
}

// Whether the system's table of locks holds a lock taken with flock on the
// file `st` describes. Its lines: "1: FLOCK  ADVISORY  WRITE 491 fe:00:10952913 0 EOF".
bool flock_listed(std::string_view table, const struct stat& st) {
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = std::min(table.find('\n', at), table.size());
        const std::string_view line = table.substr(at, end - at);
        at = end + 1;
        if (line.find(" FLOCK ") == std::string_view::npos) continue;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        for (std::size_t w = 0; w < line.size();) {
            const std::size_t w_end = std::min(line.find(' ', w), line.size());
            const std::string word(line.substr(w, w_end - w));
            w = w_end + 1;
            char rest = 0;
            if (std::sscanf(word.c_str(), "%x:%x:%llu%c", &major_number, &minor_number, &inode, &rest) == 3 &&
                major_number == major(st.st_dev) && minor_number == minor(st.st_dev) && inode == st.st_ino) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    while (!callers_.empty()) release_caller(callers_.back().get());
    if (watch_) g_source_remove(watch_);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    created_lock_.reset();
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
    case Locked::busy:
        return handed_over(hand_over([&] { return std::optional(socket_path); }, args));
    case Locked::no_locks:
        // The session's own folder is local; one that keeps no locks gives
        // no single instance at all.
        ::close(lock_fd);
        return std::unexpected(lock_path.string() + ": " + std::strerror(ENOLCK));
    case Locked::yes: break;
    }
    // First in this session; a copy of another session may still run on the
    // same data folder, and then this start is that copy's later start.
    int data_lock_fd = -1;
    std::string data_lock_error;
    std::optional<CreatedLock> created_lock;
    switch (lock_file(data_lock, data_lock_fd, data_lock_error)) {
    case Locked::busy:
        ::close(lock_fd);
        return hand_over_through(data_lock, args);
    case Locked::no_locks: {
        auto created = take_created_lock(created_lock_path(data_lock));
        if (!created) {
            data_lock_error = created_lock_path(data_lock).string() + ": " + created.error();
        } else if (!created->held) {
            ::close(data_lock_fd);
            ::close(lock_fd);
            if (created->holder_host.empty()) return hand_over_through(data_lock, args);
            InstanceClaim claim = handed_over({});
            claim.open_on_host = created->holder_host;
            return claim;
        } else {
            created_lock = std::move(created->held);
        }
        [[fallthrough]];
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
    A::created_lock(*self) = std::move(created_lock);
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

bool first_copy_runs(const std::filesystem::path& dir) {
    const auto lock_path = dir / "istanza.lock";
    struct stat st{};
    if (::lstat(lock_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto table = read_whole_file("/proc/locks", 16 * 1024 * 1024);
    return table && flock_listed(*table, st);
}

}  // namespace norvik::platform
