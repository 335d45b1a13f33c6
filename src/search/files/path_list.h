#pragma once
// Paths kept one after another in large blocks: a few bytes more than the path
// each, with no allocation of its own, for the hits a walk keeps as paths alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::search {

class PathList {
public:
    void push_back(std::string_view path);
    // The paths of `other` after these; `other` is left empty.
    void append(PathList&& other);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Every path, in the order pushed.
    std::vector<std::string> paths() const;

    // Calls `visit(std::string_view path)` for every path, in the order pushed.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (const std::string& block : blocks_) {
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t end = block.find('\0', at);
                visit(std::string_view(block).substr(at, end - at));
                at = end + 1;
            }
        }
    }

private:
    std::vector<std::string> blocks_;  // paths each ended by a '\0', which no path holds
    std::size_t count_ = 0;
};

}  // namespace norvik::search
