#pragma once
// What someone else may put at a name the program is about to write, and a
// deadline for calls that must never wait on a FIFO there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norvik::test {

// Runs `call`; one still held in an open of the FIFO at `fifo` after a
// generous limit is let go by opening the FIFO's other end, and the case
// fails instead of hanging. The call's result, or nothing when it waited.
template <typename Result>
std::optional<Result> within_deadline(const std::function<Result()>& call, const std::filesystem::path& fifo) {
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return running.get();
    for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    running.wait();
    return std::nullopt;
}

// The same for a call without a result: true when it ended on its own.
inline bool ends_within_deadline(const std::function<void()>& call, const std::filesystem::path& fifo) {
    return within_deadline<bool>([&] {
        call();
        return true;
    }, fifo).has_value();
}

// Something put at a name: `place` puts it at the path it is given.
struct NameTrap {
    const char* name;
    std::function<void(const std::filesystem::path&)> place;
};

// Beside someone's file "elsewhere" in `dir` (made here): a link to it, a
// link to the missing "nowhere", a second name of it, and a FIFO.
inline std::vector<NameTrap> name_traps(const std::filesystem::path& dir) {
    write_file(dir / "elsewhere", "not ours");
    return {
        {"link", [dir](const std::filesystem::path& p) { std::filesystem::create_symlink(dir / "elsewhere", p); }},
        {"dangling-link",
         [dir](const std::filesystem::path& p) { std::filesystem::create_symlink(dir / "nowhere", p); }},
        {"second-name",
         [dir](const std::filesystem::path& p) { std::filesystem::create_hard_link(dir / "elsewhere", p); }},
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
}

// Nothing went through the traps: "elsewhere" is as it was, with one name,
// and "nowhere" was not made.
inline void expect_traps_untouched(const std::filesystem::path& dir) {
    EXPECT_EQ(read_file(dir / "elsewhere"), "not ours") << "written through a link or a second name";
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "elsewhere"), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "nowhere")))
        << "a dangling link's target was made";
}

}  // namespace norvik::test
