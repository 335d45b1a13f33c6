#include "accepted_paths/accepted_paths.h"

#include "core/text_util.h"
#include "core/unicode_text.h"

#include <system_error>

namespace norvik {

std::string AcceptedPaths::key_of(const std::filesystem::path& path) {
    const std::string& s = path.native();
    const bool absolute = !s.empty() && s.front() == '/';
    std::string key = absolute ? "/" : "";
    bool any = false;
    std::size_t i = 0;
    while (i <= s.size()) {
        const std::size_t end = std::min(s.find('/', i), s.size());
        const std::string_view part(s.data() + i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        // "." is dropped, except where it begins a relative path.
        if (part == "." && (absolute || any)) continue;
        if (any) key += '/';
        key += part;
        any = true;
    }
    return key;
}

void AcceptedPaths::accept(std::span<const std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    for (const auto& p : paths) {
        std::string key = key_of(p);
        if (keys_.contains(key)) continue;
        keys_.emplace(key, p);
        std::string marked;
        if (!is_valid_utf8(p.native())) {
            // "raw:" and a number unique in this run: no absolute path begins so.
            marked = "raw:" + std::to_string(next_mark_++) + ":" + utf8_lossy(p.native());
            marked_.emplace(marked, p);
        }
        order_.push_back(Entry{p, std::move(key), std::move(marked)});
    }
    while (order_.size() > max_entries_) {
        keys_.erase(order_.front().key);
        if (!order_.front().marked.empty()) marked_.erase(order_.front().marked);
        order_.pop_front();
    }
}

std::string AcceptedPaths::page_text(const std::filesystem::path& path) const {
    if (is_valid_utf8(path.native())) return path.native();
    const std::string key = key_of(path);
    std::lock_guard lock(mutex_);
    for (const auto& e : order_) {
        if (e.key == key) return e.marked;
    }
    return utf8_lossy(path.native());
}

std::vector<std::string> AcceptedPaths::page_texts(std::span<const std::filesystem::path> paths) const {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(page_text(p));
    return out;
}

std::optional<std::filesystem::path> AcceptedPaths::resolve(std::string_view text) const {
    std::lock_guard lock(mutex_);
    if (const auto it = marked_.find(std::string(text)); it != marked_.end()) return it->second;
    const auto it = keys_.find(key_of(std::filesystem::path(text)));
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

bool AcceptedPaths::contains(const std::filesystem::path& path) const {
    const std::string key = key_of(path);
    std::lock_guard lock(mutex_);
    return keys_.contains(key);
}

namespace {

// True when the path named by `key` lies below the entry named by `entry_key`.
bool lies_below(std::string_view key, std::string_view entry_key) {
    if (entry_key == "/") return key.size() > 1 && key.front() == '/';
    return key.size() > entry_key.size() + 1 && key.starts_with(entry_key) && key[entry_key.size()] == '/';
}

bool has_parent_component(const std::filesystem::path& path) {
    for (const auto& part : path) {
        if (part == "..") return true;
    }
    return false;
}

// Both resolved through every link on the way (the path's missing tail, which
// holds no ".." and no links, taken as written), the path is the folder or
// lies below it.
bool stays_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    std::error_code ec;
    const auto real_folder = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    const auto real_path = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const std::string folder_key = AcceptedPaths::key_of(real_folder);
    const std::string path_key = AcceptedPaths::key_of(real_path);
    return path_key == folder_key || lies_below(path_key, folder_key);
}

}  // namespace

bool AcceptedPaths::is_accepted_path(const std::filesystem::path& path) const {
    if (has_parent_component(path)) return false;
    const std::string key = key_of(path);
    std::lock_guard lock(mutex_);
    if (keys_.contains(key)) return true;
    for (const auto& e : order_) {
        if (!lies_below(key, e.key)) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(e.path, ec) || ec) continue;
        if (stays_inside(e.path, path)) return true;
    }
    return false;
}

std::vector<std::filesystem::path> AcceptedPaths::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> out;
    out.reserve(order_.size());
    for (const auto& e : order_) out.push_back(e.path);
    return out;
}

std::size_t AcceptedPaths::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

}  // namespace norvik
