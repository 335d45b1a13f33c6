#pragma once
// A stand-in for a program listening at a Unix socket, in a process of its
// own: it accepts each caller in turn, reads its message whole and answers
// with `reply`; with an empty reply it holds the connection without a word.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvik::test {

class SocketStandIn {
public:
    // With `user`, it listens as that user (the caller must be root).
    SocketStandIn(const std::filesystem::path& socket, std::string reply, std::optional<uid_t> user = std::nullopt);
    // The n-th caller hears `replies[n]`, and those after the last its reply.
    SocketStandIn(const std::filesystem::path& socket, std::vector<std::string> replies,
                  std::optional<uid_t> user = std::nullopt);
    ~SocketStandIn();
    SocketStandIn(const SocketStandIn&) = delete;
    SocketStandIn& operator=(const SocketStandIn&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace norvik::test
