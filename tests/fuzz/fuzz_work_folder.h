#pragma once
// A folder of one fuzz target's own for the files it must write: under the
// directory the fuzzer runs in, one per process (libFuzzer's -jobs start
// several), removed when the process ends. Nothing goes to /tmp.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace norvik::fuzz {

class WorkFolder {
public:
    explicit WorkFolder(const std::string& target)
        : path_(std::filesystem::current_path() / ("fuzz_" + target + ".work") / std::to_string(::getpid())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::remove(path_.parent_path(), ec);  // when no other process still uses it
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace norvik::fuzz
