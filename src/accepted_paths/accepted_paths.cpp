#include "accepted_paths/accepted_paths.h"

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
        keys_.insert(key);
        order_.push_back(Entry{p, std::move(key)});
    }
    while (order_.size() > max_entries_) {
        keys_.erase(order_.front().key);
        order_.pop_front();
    }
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
