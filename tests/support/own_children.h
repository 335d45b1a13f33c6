#pragma once
// The processes this program started that run a given program, as the
// system lists them: for tests that end a helper from outside, or count the
// ones left.
#include <sys/types.h>

#include <string_view>
#include <vector>

namespace norvik::test {

struct OwnChild {
    pid_t pid = 0;
    char state = 0;  // as /proc/<pid>/stat has it: 'Z' for one not collected yet
};

// This program's children whose name (the system's short one) is `name`.
std::vector<OwnChild> own_children_named(std::string_view name);

}  // namespace norvik::test
