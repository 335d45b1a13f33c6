#include "accepted_paths/accepted_paths.h"

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik {

// Works on the text alone, without asking the file system: "/a//b/./c/" becomes "/a/b/c", while
// "./a" stays as it is. ".." is kept, since removing it could name another file where a folder is
// a symlink.
std::string AcceptedPaths::key_of(const std::filesystem::path& path) {
    const std::string& s = path.native();
    const bool absolute = !s.empty() && s.front() == '/';
    std::string key = absolute ? "/" : "";
    bool any = false;
    std::size_t i = 0;
    // The step past the last part makes i exceed the size, which ends the loop; an empty path
    // gives an empty key.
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
        // Accepting a known path again keeps its first spelling and its place in the eviction
        // order.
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
    // The oldest entries leave both maps along with the list, so resolve no longer finds them.
    while (order_.size() > max_entries_) {
        keys_.erase(order_.front().key);
        if (!order_.front().marked.empty()) marked_.erase(order_.front().marked);
        order_.pop_front();
    }
}

std::string AcceptedPaths::page_text(const std::filesystem::path& path) const {
    // Valid text is returned as it stands, whether or not the path was accepted.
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
    // Marked texts are tried first, because their real path cannot be rebuilt from the text.
    // Either way the caller gets the path as it was accepted, not as the text spells it.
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
