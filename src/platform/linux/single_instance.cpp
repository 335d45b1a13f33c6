#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "platform/durable_file.h"
#include "platform/linux/instance_hand_over.h"
#include "platform/linux/instance_protocol.h"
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

// How long the first listens to one later start, whole: a caller that
// trickles its message is dropped, never waited for.
constexpr auto kHearingLimit = 2s;
// Later starts heard at once; more are told the first is busy.
constexpr std::size_t kMostCallers = 8;
// A message longer than any working folder and arguments.
constexpr std::size_t kMessageLimit = 1 << 20;

std::string errno_text() { return std::strerror(errno); }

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

// Sends `reply` whole at once, as it fits the socket's buffer: false when the
// caller is no longer there to read it.
bool reply_now(int fd, std::string_view reply) {
    return ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(reply.size());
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
            // The caller is done sending. Only a whole message counts, and
            // only while its caller waits for the answer: one that has given
            // up (on a first that was stopped, say) told its user the start
            // failed, and one cut short was no start at all.
            const auto start = decode_start(caller->data);
            const bool heard = start && reply_now(fd, kHeardReply);
            SingleInstance& owner = *caller->owner;
            caller->watch = 0;
            release_caller(caller);
            if (auto& cb = A::callback(owner); heard && cb) cb(*start);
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
    if (!same_user_at_other_end(conn)) {
        ::close(conn);
        return G_SOURCE_CONTINUE;
    }
    // Full: the caller hears that this copy runs and is busy, and tries
    // again within its own bound, when a place may be free.
    if (A::callers(self).size() >= kMostCallers) {
        (void)reply_now(conn, kBusyReply);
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

InstanceClaim handed_over(HandOver outcome) {
    InstanceClaim claim;
    claim.handed_over = true;
    claim.first_busy = outcome.outcome == HandOver::Outcome::busy;
    claim.note = std::move(outcome.why);
    return claim;
}

// The later start of a first that holds the data folder's lock.
InstanceClaim hand_over_through(const std::filesystem::path& data_lock, const std::vector<std::string>& args) {
    return handed_over(hand_over([&] { return recorded_socket(data_lock); }, args));
}

// Listens at `socket_path` for later starts on the main loop, and names the
// socket in the data folder's lock file; `note` says why not, if so.
void listen_for_later_starts(SingleInstance& self, const std::filesystem::path& socket_path, std::string& note) {
    sockaddr_un addr;
    if (!socket_address(socket_path, addr)) {
        note = "percorso del socket troppo lungo: " + socket_path.string();
        return;
    }
    // Whoever held the lock before us is gone: its socket is stale.
    ::unlink(socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        note = socket_path.string() + ": " + errno_text();
        if (fd >= 0) ::close(fd);
        return;
    }
    A::listen_fd(self) = fd;
    A::socket_path(self) = socket_path;
    A::watch(self) = g_unix_fd_add(fd, G_IO_IN, on_connection, &self);
    if (const int data_lock_fd = A::data_lock_fd(self); data_lock_fd >= 0) record_socket(data_lock_fd, socket_path);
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

std::expected<InstanceClaim, std::string> claim_single_instance(const std::optional<std::filesystem::path>& dir,
                                                               const std::filesystem::path& data_lock,
                                                               const std::vector<std::string>& args,
                                                               std::function<void(SecondStart)> on_second_start) {
    // The session's lock first: a later start of the same session reaches
    // the first through the session's own socket. Without it, the data
    // folder's lock still decides.
    int lock_fd = -1;
    std::string session_lock_error;
    if (dir) {
        const auto lock_path = *dir / "istanza.lock";
        switch (lock_file(lock_path, lock_fd, session_lock_error)) {
        case Locked::busy:
            return handed_over(hand_over([&] { return std::optional(*dir / "istanza.sock"); }, args));
        case Locked::no_locks:
            ::close(lock_fd);
            lock_fd = -1;
            session_lock_error = lock_path.string() + ": " + std::strerror(ENOLCK);
            break;
        case Locked::failed:
        case Locked::yes: break;
        }
    }
    const auto drop_session_lock = [&] {
        if (lock_fd >= 0) ::close(lock_fd);
    };
    // A copy of another session may still run on the same data folder, and
    // then this start is that copy's later start.
    int data_lock_fd = -1;
    std::string data_lock_error;
    std::optional<CreatedLock> created_lock;
    switch (lock_file(data_lock, data_lock_fd, data_lock_error)) {
    case Locked::busy:
        drop_session_lock();
        return hand_over_through(data_lock, args);
    case Locked::no_locks: {
        const auto created_path = created_lock_path(data_lock);
        auto created = take_created_lock(created_path);
        if (!created || !created->held) {
            ::close(data_lock_fd);
            drop_session_lock();
        }
        // Nothing would keep a second copy off the folder: this one stays off it.
        if (!created) return std::unexpected(created_path.string() + ": " + created.error());
        if (!created->held) {
            if (created->holder_host.empty()) return hand_over_through(data_lock, args);
            InstanceClaim claim;
            claim.handed_over = true;
            claim.open_on_host = created->holder_host;
            claim.host_lock_file = created_path;
            return claim;
        }
        created_lock = std::move(created->held);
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
    claim.session_lock_error = std::move(session_lock_error);
    // Listening in the session's folder, and only with its lock held: the
    // socket of a session's first is that session's.
    if (lock_fd >= 0) listen_for_later_starts(*self, *dir / "istanza.sock", claim.note);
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
