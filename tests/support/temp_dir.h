#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
// Under $HOME by default: the freedesktop Trash does not work on tmpfs.
#include <filesystem>
#include <optional>
#include <string>

namespace norvik::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "norvik-test");
    // In `base` instead.
    TempDir(const std::string& prefix, const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A fresh folder on a file system in memory (the tmpfs at /dev/shm), other
// than the one under $HOME; none where there is no such file system.
std::optional<TempDir> memory_temp_dir(const std::string& prefix);

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace norvik::test
