#pragma once
// The paths the user handed over in this run (dropped on a window, picked in a
// file dialog, made by the PDF tools). Commands that take a path from a page
// work only on paths found here.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // The text a page gets for an accepted path, to show and to send back:
    // the path itself when its name is text (UTF-8); otherwise its lossy
    // form (U+FFFD for each byte that is not text) after a marker that names
    // this entry, so it leads back to the exact bytes and never reads as an
    // absolute path. Not accepted: the lossy form alone.
    std::string page_text(const std::filesystem::path& path) const;
    std::vector<std::string> page_texts(std::span<const std::filesystem::path> paths) const;

    // The accepted path a page's text means: the entry equal to the text, or
    // the entry whose marked text it is. Commands resolve a page's path text
    // here before they look at it.
    std::optional<std::filesystem::path> resolve(std::string_view text) const;

    // The entries, oldest first.
    std::vector<std::filesystem::path> entries() const;
    std::size_t size() const;

    // The comparison key of a path: its components joined by "/".
    static std::string key_of(const std::filesystem::path& path);

private:
    struct Entry {
        std::filesystem::path path;
        std::string key;
        std::string marked;  // the marked page text of a name that is not text
    };
    const std::size_t max_entries_;
    mutable std::mutex mutex_;
    std::deque<Entry> order_;
    std::unordered_map<std::string, std::filesystem::path> keys_;  // key -> path as accepted
    std::unordered_map<std::string, std::filesystem::path> marked_;  // marked page text -> path
    std::uint64_t next_mark_ = 1;
};

}  // namespace norvik
