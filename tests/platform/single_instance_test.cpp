// The single instance between processes of one user: a later start reaches
// the first only through what is really the first (the same user, the
// program's own reply), within its bound whatever stands at the lock files'
// names, and waits for a first that is busy; the first hears a caller on its
// main loop without ever waiting for it, and only whole messages of callers
// still waiting; a session without its own folder still finds the copy on its
// data folder; and a data folder whose file system keeps no locks still lets
// one copy run on it, or none.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "core/language.h"
#include "platform/linux/instance_protocol.h"
#include "platform/single_instance.h"
#include "support/child_process.h"
#include "support/socket_stand_in.h"
#include "support/temp_dir.h"

// The data folder "on a network file system without locks": flock fails
// with ENOLCK for every file under the folder the test names, as it does
// there. Defined in the test program, this flock is the one the library
// calls.
namespace {
std::string g_no_locks_under;  // set by the test before any other thread runs
}

extern "C" int flock(int fd, int operation) noexcept {
    if (!g_no_locks_under.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with(g_no_locks_under)) {
            errno = ENOLCK;
            return -1;
        }
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long anything here may take on a busy machine before it counts as
// stuck: far beyond the hand-over's own 5 s.
constexpr auto kStuck = 60s;

class LanguageScope {
public:
    explicit LanguageScope(Language l) : saved_(ui_language()) { set_ui_language(l); }
    ~LanguageScope() { set_ui_language(saved_); }

private:
    Language saved_;
};

// A private session folder, as the runtime folder is.
fs::path session_folder(const fs::path& at) {
    fs::create_directories(at);
    fs::permissions(at, fs::perms::owner_all);
    return at;
}

// Turns the default main context (where the first listens) until `done`
// holds or the time is up.
bool turn_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A later start, claimed on a thread of its own: a start that hangs shows as
// a claim that has not come back, not as a test that never ends.
struct LaterStart {
    std::shared_ptr<std::promise<std::expected<InstanceClaim, std::string>>> promise =
        std::make_shared<std::promise<std::expected<InstanceClaim, std::string>>>();
    std::future<std::expected<InstanceClaim, std::string>> result = promise->get_future();

    // `heard` is the callback of a start that turns out to be the first.
    LaterStart(std::optional<fs::path> dir, fs::path data_lock, std::vector<std::string> args,
               std::function<void(SecondStart)> heard = [](SecondStart) {}) {
        std::thread([p = promise, dir, data_lock, args, heard] {
            p->set_value(claim_single_instance(dir, data_lock, args, heard));
        }).detach();
    }
    // Keeps the first's loop turning while the later start runs.
    std::optional<std::expected<InstanceClaim, std::string>> outcome() {
        if (!turn_loop_until([&] { return result.wait_for(0s) == std::future_status::ready; }, kStuck)) {
            return std::nullopt;
        }
        return result.get();
    }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void TearDown() override {
        first_.reset();
        g_no_locks_under.clear();
        // What the first left for its loop (its sources' removal) ends here.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // The first copy, claimed in this process; later starts reach it here.
    // Without a session folder it cannot be woken.
    void claim_first(const std::optional<fs::path>& dir, const fs::path& data_lock) {
        auto claim = claim_single_instance(dir, data_lock, {"norvik"}, [this](SecondStart s) { heard_.push_back(s); });
        ASSERT_TRUE(claim) << claim.error();
        ASSERT_TRUE(claim->first) << claim->note;
        ASSERT_EQ(claim->first->can_be_woken(), dir.has_value()) << claim->note;
        first_ = std::move(claim->first);
    }

    test::TempDir t_{"norvik-si"};
    const fs::path data_ = session_folder(t_ / "data");
    const fs::path data_lock_ = data_ / "norvik.lock";
    std::unique_ptr<SingleInstance> first_;
    std::vector<SecondStart> heard_;
};

TEST_F(SingleInstanceTest, ALaterStartOfEachSessionIsHeardByTheFirst) {
    claim_first(session_folder(t_ / "run-a"), data_lock_);
    for (const char* session : {"run-a", "run-b"}) {
        SCOPED_TRACE(session);
        LaterStart later(session_folder(t_ / session), data_lock_, {"norvik", "--chat"});
        const auto outcome = later.outcome();
        ASSERT_TRUE(outcome) << "the later start has not come back";
        ASSERT_TRUE(*outcome) << outcome->error();
        EXPECT_TRUE((*outcome)->handed_over);
        EXPECT_EQ((*outcome)->note, "");
        ASSERT_TRUE(turn_loop_until([&] { return !heard_.empty(); }, kStuck));
        EXPECT_EQ(heard_.back().args, (std::vector<std::string>{"norvik", "--chat"}));
        EXPECT_EQ(heard_.back().working_dir, fs::current_path().string());
        heard_.clear();
    }
}

// Whatever the lock file names, only the program itself, run by this user,
// is the first: a later start sends nothing to anything else and says why
// it did not reach it, within its bound; a first that is busy for all of it
// is said to be busy, not to be something else, even when the bound ends
// before its answer to the last try (as on a loaded machine).
TEST_F(SingleInstanceTest, ALaterStartTrustsOnlyTheProgramOfItsOwnUser) {
    LanguageScope en(Language::en);
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // to each try in turn, the last to every later one
        std::optional<uid_t> user;
        std::string why;
        bool busy = false;
    };
    const std::string busy(kBusyReply);
    const Case cases[] = {
        {"another program answering", {"ok\n"}, std::nullopt, "what answered isn't Norvik"},
        {"a listener that never answers", {""}, std::nullopt, "it didn't answer within 5 seconds"},
        {"the program's words from another user", {std::string(kHeardReply)}, 65534u,
         "a program of another user answered"},
        {"the program busy the whole time", {busy}, std::nullopt, "it's busy with other starts", true},
        {"busy, then the bound ends before its next answer", {busy, busy, ""}, std::nullopt,
         "it's busy with other starts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user && ::getuid() != 0) {
            std::cout << "skipped (it needs root to listen as another user): " << c.name << "\n";
            continue;
        }
        test::TempDir t;
        // The first of another session holds the data folder and its lock
        // file names the stand-in's socket.
        const fs::path data_lock = session_folder(t / "data") / "norvik.lock";
        const fs::path socket = session_folder(t / "elsewhere") / "istanza.sock";
        test::write_file(data_lock, socket.string());
        const int holder = ::open(data_lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        std::optional<test::SocketStandIn> stand_in(std::in_place, socket, c.replies, c.user);
        ASSERT_TRUE(stand_in->started());

        LaterStart later(session_folder(t / "run"), data_lock, {"norvik"});
        const auto outcome = later.outcome();
        stand_in.reset();
        ::close(holder);
        ASSERT_TRUE(outcome) << "the later start has not come back";
        ASSERT_TRUE(*outcome) << outcome->error();
        EXPECT_TRUE((*outcome)->handed_over);
        EXPECT_EQ((*outcome)->note, c.why);
        EXPECT_EQ((*outcome)->first_busy, c.busy);
    }
}

// Names that are not files where the lock files lie: the start never waits on
// them, a first takes the names over, and a later start of another session
// reaches it through the data folder's.
TEST_F(SingleInstanceTest, LockFilesThatAreNotFilesHoldNoStart) {
    LanguageScope en(Language::en);
    const fs::path run_a = session_folder(t_ / "run-a");
    ASSERT_EQ(::mkfifo((run_a / "istanza.lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(data_lock_.c_str(), 0600), 0);
    LaterStart first_start(run_a, data_lock_, {"norvik"}, [this](SecondStart s) { heard_.push_back(s); });
    auto first = first_start.outcome();
    ASSERT_TRUE(first) << "a FIFO at a lock file held the start";
    ASSERT_TRUE(*first) << first->error();
    ASSERT_TRUE((*first)->first) << (*first)->note;
    EXPECT_EQ((*first)->data_lock_error, "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run_a / "istanza.lock")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data_lock_)));
    first_ = std::move((*first)->first);

    // A later start of another session finds it through the data folder.
    LaterStart later(session_folder(t_ / "run-b"), data_lock_, {"norvik"});
    const auto outcome = later.outcome();
    ASSERT_TRUE(outcome) << "the later start has not come back";
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ((*outcome)->note, "");
    ASSERT_TRUE(turn_loop_until([&] { return heard_.size() == 1; }, kStuck));

}

// A caller that trickles its message, a byte at a time under the old
// per-read timeout, neither holds the first's loop nor stays connected
// beyond the first's bound; the first still hears later callers.
TEST_F(SingleInstanceTest, ATricklingCallerHoldsNeitherTheLoopNorItsConnection) {
    const fs::path run = session_folder(t_ / "run");
    claim_first(run, data_lock_);
    std::atomic<int> sent{0};
    std::atomic<bool> dropped{false};
    std::atomic<bool> over{false};
    std::thread trickle([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (run / "istanza.sock").c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            for (int i = 0; i < 40 && !dropped; ++i) {
                if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) dropped = true;
                else ++sent;
                // Waits for the reply or the end, a third of a second at most.
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 300) > 0) {
                    char c;
                    if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) dropped = true;
                }
            }
        }
        ::close(fd);
        over = true;
    });
    // The loop turns by itself while the caller is mid-message: seen from a
    // timer of the loop's own.
    struct Seen {
        std::atomic<int>* sent;
        std::atomic<bool>* over;
        bool mid_message = false;
    } seen{&sent, &over};
    const guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            if (*s->sent > 0 && !*s->over) s->mid_message = true;
            return G_SOURCE_CONTINUE;
        },
        &seen);
    EXPECT_TRUE(turn_loop_until([&] { return over.load(); }, kStuck));
    g_source_remove(timer);
    trickle.join();
    EXPECT_TRUE(seen.mid_message) << "the loop was held for the whole message";
    EXPECT_TRUE(dropped) << "the caller was kept for all its " << sent << " bytes";
    EXPECT_TRUE(heard_.empty());

    LaterStart later(session_folder(t_ / "run"), data_lock_, {"norvik"});
    const auto outcome = later.outcome();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->note, "");
    EXPECT_TRUE(turn_loop_until([&] { return heard_.size() == 1; }, kStuck));
}

// A connection to the first's socket, as a caller makes it.
int connect_to(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Callers that leave before the first has answered them are no starts: not
// one that closes at once, nor one cut short, nor one that gave up waiting
// for the answer (on a first that was stopped, say) before the first read its
// message. The first hears only the later start that waits.
TEST_F(SingleInstanceTest, OnlyWholeMessagesOfCallersStillWaitingAreStarts) {
    const fs::path run = session_folder(t_ / "run");
    claim_first(run, data_lock_);
    const std::string whole = encode_start("/", {"norvik", "--gone"});
    struct Case {
        const char* name;
        std::string sent;
    };
    const Case cases[] = {
        {"connects and closes", ""},
        {"half a message", whole.substr(0, whole.size() / 2)},
        {"a message that says it is longer", whole.substr(0, whole.find('\n')) + "9" + whole.substr(whole.find('\n'))},
        {"a whole message, gone before the answer", whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done before the first's loop turns: the first finds it gone.
        const int fd = connect_to(run / "istanza.sock");
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
        ::close(fd);

        // A later start behind it is heard, and only it.
        LaterStart later(session_folder(t_ / "run"), data_lock_, {"norvik", "--waits"});
        const auto outcome = later.outcome();
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->note, "");
        ASSERT_TRUE(turn_loop_until([&] { return !heard_.empty(); }, kStuck));
        ASSERT_EQ(heard_.size(), 1u);
        EXPECT_EQ(heard_[0].args, (std::vector<std::string>{"norvik", "--waits"}));
        heard_.clear();
    }
}

// A process of the user that keeps as many idle connections open as the
// first hears at once: a later start is not told the first is something
// else; it waits for a place within its bound and is heard.
TEST_F(SingleInstanceTest, ALaterStartWaitsForAPlaceAtABusyFirst) {
    const fs::path run = session_folder(t_ / "run");
    claim_first(run, data_lock_);
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(connect_to(run / "istanza.sock"));
        ASSERT_GE(idle.back(), 0) << std::strerror(errno);
    }
    // The first takes every one of them before the later start calls.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    LaterStart later(session_folder(t_ / "run"), data_lock_, {"norvik"});
    const auto outcome = later.outcome();
    for (const int fd : idle) ::close(fd);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_TRUE((*outcome)->handed_over);
    EXPECT_EQ((*outcome)->note, "");
    EXPECT_FALSE((*outcome)->first_busy);
    EXPECT_TRUE(turn_loop_until([&] { return heard_.size() == 1; }, kStuck));
}

// A session without a folder of its own (another user made it first under
// /tmp, say) still takes the data folder's lock: a later start there is
// handed to a first that listens, and refused with the reason when the first
// cannot be reached; it never runs beside it.
TEST_F(SingleInstanceTest, WithoutASessionFolderTheDataFolderStillHoldsOneCopy) {
    LanguageScope en(Language::en);
    struct Case {
        const char* name;
        std::optional<std::string> first_session;
        std::optional<std::string> later_session;
        std::string why;
    };
    const Case cases[] = {
        {"a later start without one, the first with one", "run-a", std::nullopt, ""},
        {"a first without one", std::nullopt, "run-b", "it doesn't answer new starts"},
        {"neither with one", std::nullopt, std::nullopt, "it doesn't answer new starts"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Short: a socket's path has little room.
        const fs::path sessions = t_ / std::to_string(++round);
        const auto folder = [&](const std::optional<std::string>& name) {
            return name ? std::optional(session_folder(sessions / *name)) : std::nullopt;
        };
        claim_first(folder(c.first_session), data_lock_);
        LaterStart later(folder(c.later_session), data_lock_, {"norvik"});
        const auto outcome = later.outcome();
        ASSERT_TRUE(outcome) << "the later start has not come back";
        ASSERT_TRUE(*outcome) << outcome->error();
        EXPECT_FALSE((*outcome)->first) << "a second copy runs on the same folder";
        EXPECT_TRUE((*outcome)->handed_over);
        EXPECT_EQ((*outcome)->note, c.why);
        if (c.why.empty()) {
            EXPECT_TRUE(turn_loop_until([&] { return heard_.size() == 1; }, kStuck));
        }
        first_.reset();
        heard_.clear();
    }
}

// A data folder whose file system keeps no locks (flock fails with ENOLCK,
// as on a network share without its lock service): a file made by
// exclusive creation stands in, so a start of another session is still the
// first's later start; the file goes with the first, a file left by an
// ended process is taken over, and one of another computer is that
// computer's.
TEST_F(SingleInstanceTest, WithoutLocksOnTheDataFolderOneCopyStillRunsOnIt) {
    g_no_locks_under = data_.string();
    const fs::path created = data_ / "norvik.lock.proprietario";
    claim_first(session_folder(t_ / "run-a"), data_lock_);
    const std::string held = test::read_file(created);
    EXPECT_NE(held.find("\n" + std::to_string(::getpid()) + "\n"), std::string::npos) << held;

    LaterStart later(session_folder(t_ / "run-b"), data_lock_, {"norvik"});
    const auto outcome = later.outcome();
    ASSERT_TRUE(outcome) << "the later start has not come back";
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_TRUE((*outcome)->handed_over) << "a second copy runs on the same folder";
    EXPECT_EQ((*outcome)->note, "");
    EXPECT_TRUE(turn_loop_until([&] { return heard_.size() == 1; }, kStuck));

    first_.reset();
    EXPECT_FALSE(fs::exists(created)) << "the first's end frees the folder";

    // Left by a process of this computer that has ended.
    test::ChildProcess ended({"/bin/true"});
    ASSERT_EQ(ended.wait(kStuck), 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    test::write_file(created, std::string(host) + "\n" + std::to_string(ended.pid()) + "\nboot/1\n");
    claim_first(session_folder(t_ / "run-c"), data_lock_);
    EXPECT_NE(test::read_file(created).find("\n" + std::to_string(::getpid()) + "\n"), std::string::npos);
    first_.reset();

    // Made on another computer: that computer's copy runs there.
    test::write_file(created, "altro-pc\n4242\nboot/1\n");
    LaterStart elsewhere(session_folder(t_ / "run-d"), data_lock_, {"norvik"});
    const auto refused = elsewhere.outcome();
    ASSERT_TRUE(refused && *refused);
    EXPECT_TRUE((*refused)->handed_over);
    EXPECT_EQ((*refused)->open_on_host, "altro-pc");
    EXPECT_EQ(test::read_file(created), "altro-pc\n4242\nboot/1\n");
}

// Where the data folder keeps no locks and a folder stands at the name of
// the file that stands in for the lock, nothing keeps a second copy off the
// data folder: the start is refused, with the name to remove.
TEST_F(SingleInstanceTest, WithoutLocksAFolderInTheLocksPlaceRefusesTheStart) {
    LanguageScope en(Language::en);
    g_no_locks_under = data_.string();
    const fs::path created = data_ / "norvik.lock.proprietario";
    fs::create_directories(created / "inside");
    LaterStart start(session_folder(t_ / "run"), data_lock_, {"norvik"});
    const auto outcome = start.outcome();
    ASSERT_TRUE(outcome) << "the start has not come back";
    ASSERT_FALSE(*outcome) << "it ran with nothing to keep a second copy off";
    EXPECT_EQ(outcome->error(),
              created.string() + ": a folder stands in its place: remove it, then start Norvik again");
    EXPECT_TRUE(fs::is_directory(created / "inside"));
}

// Whether a first runs in a session is read without taking its lock.
TEST_F(SingleInstanceTest, AFirstCopyIsSeenWithoutTakingItsLock) {
    const fs::path run = session_folder(t_ / "run");
    EXPECT_FALSE(first_copy_runs(run));
    claim_first(run, data_lock_);
    EXPECT_TRUE(first_copy_runs(run));
    EXPECT_FALSE(first_copy_runs(session_folder(t_ / "other")));
    first_.reset();
    EXPECT_FALSE(first_copy_runs(run));
}

}  // namespace
}  // namespace norvik::platform
