/*
 * Finds out whether a TCP port is listened on by a given process, by another or by nobody. The
 * kernel's tables of IPv4 and IPv6 sockets give the inodes of those listening on the port, and the
 * links in the process's descriptor folder give the inodes it holds; port_listener() compares the
 * two sets. Nothing is kept between calls, and the answer describes the moments at which the files
 * were read. A failed read is returned as an error with the path and the system's reason.
 */
#include "platform/listening_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>


namespace norvik::platform {
namespace {

constexpr std::string_view kListenState = "0A";  // TCP_LISTEN in the kernel's numbering

// Succeeds only when the whole text is a number that fits T, so the type sets the range: in base
// 16 "1F90" gives 8080, while "10000" does not fit a 16-bit port. Empty text fails too.
template <class T>
bool parse_number(std::string_view text, T& out, int base) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Runs of blanks count as one separator, which the padded columns of the table need. The views
// point into the caller's text and must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The error of a path with the system's reason.
IoError path_error(const std::string& path, int err) {
    const std::error_code code(err, std::generic_category());
    return IoError{code, path + ": " + code.message()};
}

// A /proc file in full; a missing one reads as empty when `optional`.
std::expected<std::string, IoError> read_proc_file(const char* path, bool optional) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (optional && errno == ENOENT) return std::string();
        return std::unexpected(path_error(path, errno));
    }
    std::string text;
    char buffer[16384];
    // Files in /proc do not tell their length beforehand, so it reads until read() returns 0.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            if (n < 0) return std::unexpected(path_error(path, err));
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The inodes behind the "socket:[N]" links of /proc/<pid>/fd; none for a
// process that has ended.
std::expected<std::vector<std::uint64_t>, IoError> socket_inodes_of(pid_t pid) {
    const std::string dir_path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(dir_path.c_str());
    if (dir == nullptr) {
        // Other failures, such as a process whose descriptors may not be read, are errors: an
        // empty list would pass for "owns no sockets".
        if (errno == ENOENT || errno == ESRCH) return std::vector<std::uint64_t>{};
        return std::unexpected(path_error(dir_path, errno));
    }
    std::vector<std::uint64_t> inodes;
    while (const dirent* entry = ::readdir(dir)) {
        char target[64];
        // readlinkat() writes no terminating zero, so the returned length bounds the view. A
        // socket link needs at most 8 + 20 + 1 = 29 characters; longer targets are cut, which does
        // no harm as they are not sockets.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n <= 0) continue;  // "." and "..", or a descriptor closed meanwhile
        const std::string_view link(target, static_cast<std::size_t>(n));
        constexpr std::string_view kPrefix = "socket:[";
        if (!link.starts_with(kPrefix) || !link.ends_with(']')) continue;
        std::uint64_t inode = 0;
        // For "socket:[12345]" the length is 14 - 8 - 1 = 5, leaving "12345".
        if (parse_number(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), inode, 10)) {
            inodes.push_back(inode);
        }
    }
    ::closedir(dir);
    return inodes;
}

}  // namespace

std::vector<std::uint64_t> listening_socket_inodes(std::string_view proc_net_tcp, std::uint16_t port) {
    std::vector<std::uint64_t> inodes;
    std::size_t pos = 0;
    while (pos < proc_net_tcp.size()) {
        const std::size_t eol = proc_net_tcp.find('\n', pos);
        const std::string_view line =
            proc_net_tcp.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        // A last line without a newline moves the position to the end, which stops the loop.
        pos = eol == std::string_view::npos ? proc_net_tcp.size() : eol + 1;
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
        const auto fields = fields_of(line);
        // The heading line drops out here too, as its fourth field is "st".
        if (fields.size() < 10 || fields[3] != kListenState) continue;
        const std::string_view local = fields[1];
        // The address is hexadecimal with the port after the colon: "0100007F:1F90" is port 8080.
        // Only the port is compared, so a listener on whichever local address counts.
        const std::size_t colon = local.rfind(':');
        std::uint16_t local_port = 0;
        std::uint64_t inode = 0;
        if (colon == std::string_view::npos || !parse_number(local.substr(colon + 1), local_port, 16)) continue;
        if (local_port != port || !parse_number(fields[9], inode, 10) || inode == 0) continue;
        inodes.push_back(inode);
    }
    return inodes;
}

std::expected<PortListener, IoError> port_listener(std::uint16_t port, pid_t pid) {
    // The sockets first: one of the process's own is in its descriptor table
    // before it listens, so a socket seen listening is never missed there.
    const auto tcp = read_proc_file("/proc/net/tcp", false);
    if (!tcp) return std::unexpected(tcp.error());
    const auto tcp6 = read_proc_file("/proc/net/tcp6", true);  // absent when IPv6 is off
    if (!tcp6) return std::unexpected(tcp6.error());
    std::vector<std::uint64_t> listening = listening_socket_inodes(*tcp, port);
    const auto listening6 = listening_socket_inodes(*tcp6, port);
    listening.insert(listening.end(), listening6.begin(), listening6.end());
    // Returning here also matters for the test below, since all_of over an empty list would be
    // true and name the process as the listener.
    if (listening.empty()) return PortListener::Nobody;

    auto owned = socket_inodes_of(pid);
    if (!owned) return std::unexpected(owned.error());
    std::sort(owned->begin(), owned->end());
    // One socket the process does not hold is enough for Other: with 501 and 502 listening and 7
    // and 501 owned, 502 is not found. A process that has ended owns none, so it gives Other as
    // well.
    const bool all_owned = std::all_of(listening.begin(), listening.end(), [&](std::uint64_t inode) {
        return std::binary_search(owned->begin(), owned->end(), inode);
    });
    return all_owned ? PortListener::Process : PortListener::Other;
}

}  // namespace norvik::platform
