/*
 * Packs a later start into one message that can be checked for completeness, and unpacks it again.
 * encode_start and decode_start mirror each other, so a change of format must be made in both. No
 * state is kept here. hand_over fills the address before it connects, and checks the other end's
 * user before it sends anything.
 */
#include "platform/linux/instance_protocol.h"

#include <charconv>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

// "norvik-avvio <length>\n", then the working folder and each argument, each
// ended by NUL: a caller that stops half-way is told from one that is done.
constexpr std::string_view kStartHead = "norvik-avvio ";

}  // namespace

// Folder "/a" with argument "x" gives a body of 5 bytes, after a head ending in "5". An empty
// argument is a lone NUL and survives.
std::string encode_start(const std::string& working_dir, const std::vector<std::string>& args) {
    std::string body = working_dir;
    body += '\0';
    for (const auto& a : args) {
        body += a;
        body += '\0';
    }
    return std::string(kStartHead) + std::to_string(body.size()) + "\n" + body;
}

std::optional<SecondStart> decode_start(std::string_view message) {
    if (!message.starts_with(kStartHead)) return std::nullopt;
    message.remove_prefix(kStartHead.size());
    const auto line_end = message.find('\n');
    if (line_end == std::string_view::npos || line_end == 0) return std::nullopt;
    std::size_t length = 0;
    // The number must reach the line's end: "5x" is refused, as is one too large.
    const auto [end, ec] = std::from_chars(message.data(), message.data() + line_end, length);
    if (ec != std::errc{} || end != message.data() + line_end) return std::nullopt;
    std::string_view body = message.substr(line_end + 1);
    // At least the working folder, and every field ended.
    if (body.size() != length || body.empty() || body.back() != '\0') return std::nullopt;
    SecondStart start;
    bool first = true;
    while (!body.empty()) {
        const auto field_end = body.find('\0');
        std::string field(body.substr(0, field_end));
        // A NUL is always found, since the body was checked to end in one.
        body.remove_prefix(field_end + 1);
        if (first) start.working_dir = std::move(field);
        else start.args.push_back(std::move(field));
        first = false;
    }
    return start;
}

bool same_user_at_other_end(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // An equal size is refused too, as the ending NUL needs a place.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace norvik::platform
