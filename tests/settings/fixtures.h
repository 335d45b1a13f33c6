#pragma once
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norvik::test {

// A file under tests/fixtures/settings.
inline std::string settings_fixture(const std::string& name) {
    const auto path = std::filesystem::path(NORVIK_SETTINGS_FIXTURES) / name;
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing fixture " << path;
    return read_file(path);
}

// A fresh data folder with the path of its config.json.
class SettingsFolderTest : public ::testing::Test {
protected:
    TempDir dir{"norvik-settings"};
    std::filesystem::path file = dir / "config.json";
};

// Runs `work` and reports whether it ended on its own within a generous
// limit. Work stuck opening the FIFO `fifo` for reading is released by
// opening its other end, so a failing case fails instead of hanging.
inline bool finishes_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    done.wait();
    return false;
}

}  // namespace norvik::test
