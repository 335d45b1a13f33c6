#include "search/files/path_list.h"

#include <algorithm>
#include <iterator>

namespace norvik::search {
namespace {

// Large enough that blocks are few, small enough that a short list wastes little.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

void PathList::push_back(std::string_view folder, std::string_view name) {
    const bool new_folder = !folder_known_ || folder != folder_;
    const std::size_t bytes = name.size() + 1 + (new_folder ? folder.size() + 2 : 0);
    // A block never grows past what it reserved, so no path is ever moved; a
    // new block begins with its folder.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
        blocks_.emplace_back().reserve(std::max(kBlockBytes, name.size() + folder.size() + 3));
        folder_known_ = false;
    }
    std::string& block = blocks_.back();
    if (!folder_known_ || folder != folder_) {
        block.push_back('/');
        block.append(folder);
        block.push_back('\0');
        folder_.assign(folder);
        folder_known_ = true;
    }
    block.append(name);
    block.push_back('\0');
    ++count_;
}

void PathList::append(PathList&& other) {
    blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()), std::make_move_iterator(other.blocks_.end()));
    count_ += other.count_;
    folder_known_ = false;  // the last block is other's now
    other.blocks_.clear();
    other.folder_known_ = false;
    other.count_ = 0;
}

std::vector<std::string> PathList::paths() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for_each([&](std::string_view path) { out.emplace_back(path); });
    return out;
}

std::string PathList::folder_prefix(std::string_view folder) {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    return prefix;
}

}  // namespace norvik::search
