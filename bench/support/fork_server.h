#pragma once
// Norvik's side of a side-by-side benchmark as a process forked from a small
// one. The server is forked as the bench starts, before the bench fills its
// own heap with trees and lists, and forks one child for every timed run. A
// child forked straight from the bench would copy, page by page as it
// writes, a heap that the running app's search never shares; a child of the
// server starts as a fresh process's memory does, with the code loaded.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvik::bench {

// What a child runs: its arguments in, its exit code out (0: it worked).
using ForkedWork = std::function<int(const std::vector<std::string>& args)>;

class ForkServer {
public:
    // Forks the server now: make it the first thing main does.
    explicit ForkServer(ForkedWork work);
    ~ForkServer();
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;

    struct Timed {
        double ms = 0;      // from the fork to the exit, as time_forked times it
        double cpu_ms = 0;  // the child's processor time, user and system
    };
    // One child of the server running work(args); nothing when it failed or
    // the server is gone.
    std::optional<Timed> time(const std::vector<std::string>& args);

private:
    pid_t pid_ = -1;
    int requests_ = -1;  // written here, read by the server
    int answers_ = -1;   // written by the server, read here
};

// Starts this program again with every library call bound as it loads
// (LD_BIND_NOW), as a running app has bound the calls its search makes,
// instead of each forked child binding them anew; returns at once when that
// is done. The tools the bench runs are started without it.
void bind_symbols_now(char** argv);

}  // namespace norvik::bench
