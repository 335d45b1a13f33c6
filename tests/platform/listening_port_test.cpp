// Who listens on a local port: the /proc tables read, and real sockets held by
// this process and by others.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/listening_port.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Expected inodes follow from three columns of a row: the hex port after the local address, the
// state, and the inode. 1F90 is 8080 and 1F91 is 8081; state 0A is listening, 01 is an established
// connection.
TEST(ListeningSocketInodes, OnlyListeningEntriesOfThePort) {
    // Row 1 shares its port with row 0 but is in state 01, so 222 must not appear. Row 3 listens
    // on all addresses and counts just like the loopback row 0. Rows 4 and 5, one without columns
    // and one whose port is not hex, must yield nothing and raise no error.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0 100 0 0 10 0\n"
        "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0 20 4 30 10 -1\n"
        "   2: 00000000:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1 0 100 0 0 10 0\n"
        "   3: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 444 1 0 100 0 0 10 0\n"
        "   4: garbage\n"
        "   5: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 555\n";
    // IPv6 addresses take 32 hex digits instead of 8, so the port cannot be found at a fixed
    // offset shared by both tables.
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 666 1 0 100 0 0 10 0";  // no line break at the end
    struct Case {
        const std::string* text;
        std::uint16_t port;
        std::vector<std::uint64_t> inodes;
    };
    // The vectors are compared in order, so 8080 must give 111 before 444, as the rows stand in
    // the table. Port 8082 is in no row, and 8081 is absent from the IPv6 table: both give an
    // empty list.
    const Case cases[] = {
        {&tcp, 8080, {111, 444}},
        {&tcp, 8081, {333}},
        {&tcp, 8082, {}},
        {&tcp6, 8080, {666}},
        {&tcp6, 8081, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(listening_socket_inodes(*c.text, c.port), c.inodes) << c.port;
    EXPECT_TRUE(listening_socket_inodes("", 8080).empty());
}

// A program that listens on a local port, in IPv4 or IPv6, alone or sharing
// it; it writes its port once it listens.
class Listener {
public:
    // Port 0 lets the kernel pick a free port, which the script reads back with getsockname. The
    // script writes the number under a temporary name and renames it, so a reader that sees the
    // ready file never finds it half written. The final sleep keeps the socket open while the test
    // asks about it.
    Listener(const fs::path& dir, std::string family, std::uint16_t port = 0, bool shared = false)
        : ready_(dir / ("ready-" + std::to_string(counter_++))),
          child_({"/usr/bin/python3", "-c",
                  "import socket,sys,time\n"
                  "fam=socket.AF_INET6 if sys.argv[1]=='6' else socket.AF_INET\n"
                  "s=socket.socket(fam)\n"
                  "if sys.argv[3]=='1': s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)\n"
                  "s.bind(('::' if fam==socket.AF_INET6 else '127.0.0.1', int(sys.argv[2])))\n"
                  "s.listen()\n"
                  "open(sys.argv[4]+'.tmp','w').write(str(s.getsockname()[1]))\n"
                  "import os; os.rename(sys.argv[4]+'.tmp', sys.argv[4])\n"
                  "time.sleep(120)\n",
                  family, std::to_string(port), shared ? "1" : "0", ready_.string()}) {}

    // The port once the program listens; none when it never did.
    std::optional<std::uint16_t> port() {
        // Waiting also ends when the child exits, so a script that failed to bind does not cost
        // the full 60 seconds.
        if (!test::wait_until([&] { return fs::exists(ready_) || child_.wait(0ms).has_value(); }, 60s)) {
            return std::nullopt;
        }
        // The wait is also over when the child ended without listening; the missing file tells
        // that case apart.
        if (!fs::exists(ready_)) return std::nullopt;
        return static_cast<std::uint16_t>(std::stoi(test::read_file(ready_)));
    }
    int pid() const { return child_.pid(); }

private:
    // Gives each Listener its own ready file, so several can share one folder without reading
    // another's port.
    static inline int counter_ = 0;
    // Must stay declared before child_: members are initialised in declaration order, and the
    // child's arguments include this path.
    fs::path ready_;
    test::ChildProcess child_;
};

TEST(PortListener, TellsWhetherTheProcessAloneListens) {
    test::TempDir dir;
    Listener v4(dir.path(), "4");
    const auto port = v4.port();
    ASSERT_TRUE(port);
    // A live process that does not hold the socket, so the answer must depend on who owns it and
    // not on whether the pid exists.
    test::ChildProcess bystander({"/bin/sleep", "60"});

    struct Case {
        std::string what;
        std::uint16_t port;
        pid_t pid;
        PortListener expected;
    };
    // The last pid is above the highest that Linux hands out, so no process can have it. That must
    // come back as Other, since someone does listen, and not as an error.
    const Case cases[] = {
        {"the listener itself", *port, v4.pid(), PortListener::Process},
        {"another process", *port, bystander.pid(), PortListener::Other},
        {"this process", *port, ::getpid(), PortListener::Other},
        {"a process that is gone", *port, 999'999'999, PortListener::Other},
    };
    for (const auto& c : cases) {
        const auto got = port_listener(c.port, c.pid);
        ASSERT_TRUE(got) << c.what << ": " << got.error().message;
        EXPECT_EQ(*got, c.expected) << c.what;
    }
}

// Process means that the given pid is the sole listener, so the answer for the first program
// changes when a second one joins, although the first did nothing.
TEST(PortListener, ASharedPortOrAnIpv6ListenerIsNotTheProcesssAlone) {
    test::TempDir dir;
    // The first socket needs the sharing option too: Linux refuses the second bind unless both
    // sockets set SO_REUSEPORT beforehand.
    Listener first(dir.path(), "4", 0, true);
    const auto port = first.port();
    ASSERT_TRUE(port);
    EXPECT_EQ(port_listener(*port, first.pid()), PortListener::Process);

    Listener second(dir.path(), "4", *port, true);  // SO_REUSEPORT: both accept connections
    // Also serves as the wait: port() returns once the second program listens, and is empty if its
    // bind failed.
    ASSERT_EQ(second.port(), port);
    EXPECT_EQ(port_listener(*port, first.pid()), PortListener::Other);
    EXPECT_EQ(port_listener(*port, second.pid()), PortListener::Other);

    Listener v6(dir.path(), "6");
    const auto port6 = v6.port();
    // Comes after the IPv4 checks, so those have already run on a machine without IPv6.
    if (!port6) GTEST_SKIP() << "no IPv6 here";
    EXPECT_EQ(port_listener(*port6, v6.pid()), PortListener::Process);
    EXPECT_EQ(port_listener(*port6, first.pid()), PortListener::Other);
}

TEST(PortListener, ABoundSocketCountsOnceItListens) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so the kernel chooses one at bind.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const std::uint16_t port = ntohs(addr.sin_port);

    // The port is already taken here, yet nobody can connect to it; a bind alone must not count as
    // a listener.
    EXPECT_EQ(port_listener(port, ::getpid()), PortListener::Nobody) << "bound, not yet listening";
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(port_listener(port, ::getpid()), PortListener::Process);
    ::close(fd);
    EXPECT_EQ(port_listener(port, ::getpid()), PortListener::Nobody);
}

}  // namespace
}  // namespace norvik::platform
