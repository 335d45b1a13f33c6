#pragma once
// What a later start and the first copy say to each other over the first's
// socket: the start as one message that tells its own length, so a message
// cut short is known for one, and the first's two answers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/un.h>

#include "platform/single_instance.h"

namespace norvik::platform {

// The first's answer to a whole message read while its caller still waits:
// the start is its now. A reply of any other text comes from a program that
// is not this one.
inline constexpr std::string_view kHeardReply = "norvik: avvio ricevuto\n";
// The first's answer while it hears as many later starts as it takes at
// once: it runs, and a try a moment later finds a place.
inline constexpr std::string_view kBusyReply = "norvik: occupata\n";

// The message of a start from the working folder `working_dir` with `args`.
std::string encode_start(const std::string& working_dir, const std::vector<std::string>& args);

// The start a message tells of; nothing when it is cut short, longer than it
// says, or not this program's.
std::optional<SecondStart> decode_start(std::string_view message);

// Whether the process at the other end of the connected `fd` is this user's.
bool same_user_at_other_end(int fd);

// The address of the socket at `path`; false when the path is too long for one.
bool socket_address(const std::filesystem::path& path, sockaddr_un& addr);

}  // namespace norvik::platform
