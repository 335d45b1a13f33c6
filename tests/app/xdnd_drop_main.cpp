// Drops files on a window the way a file manager does, from a process of its
// own, for a test whose own process holds the window:
//
//   norvik_xdnd_drop <display> <window id> <x> <y> <file>...
//
// Exits 0 once the window took the files, else 1 with the step that failed
// on its standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "app/xdnd_drop.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fputs("usage: norvik_xdnd_drop <display> <window id> <x> <y> <file>...\n", stderr);
        return 2;
    }
    std::vector<std::filesystem::path> files(argv + 5, argv + argc);
    const auto dropped = norvik::test::drop_files_on_window(argv[1], std::stoul(argv[2]), files, std::chrono::seconds(60),
                                                            std::pair{std::stoi(argv[3]), std::stoi(argv[4])});
    if (dropped) return 0;
    std::printf("%s\n", dropped.error().c_str());
    return 1;
}
