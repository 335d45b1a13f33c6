/*
 * Walks /proc and keeps the processes whose stat line gives the wanted name and this process as
 * parent.
 */
#include "support/own_children.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace norvik::test {

std::vector<OwnChild> own_children_named(std::string_view name) {
    std::vector<OwnChild> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string number = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), pid);
        // The whole name must be a number, which skips entries such as "self".
        if (ec != std::errc{} || end != number.data() + number.size()) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then passed over.
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        // The kernel keeps at most 15 characters of the name, so a longer `name` matches nothing.
        if (std::string_view(line).substr(open + 1, close - open - 1) != name) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        // From "42 (a) b) S 7 ..." the name is "a) b", and what follows the last bracket gives
        // state S and parent 7.
        if (rest >> state >> parent && parent == ::getpid()) found.push_back({pid, state});
    }
    return found;
}

}  // namespace norvik::test
