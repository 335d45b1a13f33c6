/*
 * Makes randomly named folders that are deleted when their owner goes out of scope, and reads and
 * writes whole files for the tests.
 */
#include "support/temp_dir.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace norvik::test {

namespace {

std::filesystem::path default_base() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the system's temporary folder.
    return home && *home ? std::filesystem::path(home) / ".cache/norvik-tests" : std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir(const std::string& prefix) : TempDir(prefix, default_base()) {}

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& base) {
    std::random_device rd;
    for (;;) {
        path_ = base / (prefix + "-" + std::to_string(rd()));
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        // False when the name is already taken, so another number is drawn and no folder is shared
        // with an earlier run.
        if (std::filesystem::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder; without them its contents could not
    // be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::optional<TempDir> memory_temp_dir(const std::string& prefix) {
    struct statfs about {};
    // The path alone proves nothing, so the file system's type is checked as well.
    if (::statfs("/dev/shm", &about) != 0 || about.f_type != TMPFS_MAGIC) return std::nullopt;
    // Built in place, since a TempDir can be neither copied nor moved.
    return std::optional<TempDir>(std::in_place, prefix, "/dev/shm");
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace norvik::test
