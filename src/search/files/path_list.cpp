#include "search/files/path_list.h"

#include <algorithm>
#include <iterator>

namespace norvik::search {
namespace {

// Large enough that blocks are few, small enough that a short list wastes little.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

void PathList::push_back(std::string_view path) {
    // A block never grows past what it reserved, so no path is ever moved.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < path.size() + 1) {
        blocks_.emplace_back().reserve(std::max(kBlockBytes, path.size() + 1));
    }
    std::string& block = blocks_.back();
    block.append(path);
    block.push_back('\0');
    ++count_;
}

void PathList::append(PathList&& other) {
    blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()), std::make_move_iterator(other.blocks_.end()));
    count_ += other.count_;
    other.blocks_.clear();
    other.count_ = 0;
}

std::vector<std::string> PathList::paths() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for_each([&](std::string_view path) { out.emplace_back(path); });
    return out;
}

}  // namespace norvik::search
