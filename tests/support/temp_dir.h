#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
// Under $HOME by default: the freedesktop Trash does not work on tmpfs.
#include <filesystem>
#include <string>

namespace norvik::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "norvik-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace norvik::test
