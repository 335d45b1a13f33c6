#pragma once
// The paths the user handed over in this run (dropped on a window, picked in a
// file dialog, made by the PDF tools). Commands that take a path from a page
// work only on paths found here.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvik {

class AcceptedPaths {
public:
    static constexpr std::size_t kMaxEntries = 20000;

    explicit AcceptedPaths(std::size_t max_entries = kMaxEntries) : max_entries_(max_entries) {}

    // Adds each path in order, skipping one equal to an entry already present
    // (also one added earlier in the same call), then keeps the newest
    // entries up to the cap. A path added again keeps its first place.
    void accept(std::span<const std::filesystem::path> paths);

    // True when `path` equals an entry, compared component by component
    // (repeated and trailing separators and "." components do not count).
    bool contains(const std::filesystem::path& path) const;

    // True when `path` equals an entry, or lies below an entry that is at
    // this moment an existing folder (links followed) and still lies inside
    // that folder once both are resolved, so a link in a dropped folder
    // cannot lead out of it. A path with a ".." component is never accepted.
    bool is_accepted_path(const std::filesystem::path& path) const;

    // The entries, oldest first.
    std::vector<std::filesystem::path> entries() const;
    std::size_t size() const;

    // The comparison key of a path: its components joined by "/".
    static std::string key_of(const std::filesystem::path& path);

private:
    struct Entry {
        std::filesystem::path path;
        std::string key;
    };
    const std::size_t max_entries_;
    mutable std::mutex mutex_;
    std::deque<Entry> order_;
    std::unordered_set<std::string> keys_;
};

}  // namespace norvik
