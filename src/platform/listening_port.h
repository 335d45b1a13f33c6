#pragma once
// Who listens on a local TCP port. A side server is trusted with requests (and
// the key they carry) only once the listening socket is its own: a program
// that took the port first, or shares it, must never receive them.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/io_error.h"

namespace norvik::platform {

enum class PortListener {
    Nobody,   // no socket listens on the port
    Process,  // every socket listening on the port belongs to the process
    Other,    // some socket listening on the port belongs to another process
};

// Over IPv4 and IPv6 alike. A process that has ended owns no socket.
std::expected<PortListener, IoError> port_listener(std::uint16_t port, pid_t pid);

// The inodes of the sockets in state LISTEN on `port` in a /proc/net/tcp or
// /proc/net/tcp6 text; exposed for tests.
std::vector<std::uint64_t> listening_socket_inodes(std::string_view proc_net_tcp, std::uint16_t port);

}  // namespace norvik::platform
