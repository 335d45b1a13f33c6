#pragma once
// Paths kept in large blocks, each folder written once for the names in it
// that follow: a few bytes more than the name each, with no allocation of its
// own, for the hits a walk keeps as paths alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::search {

class PathList {
public:
    // The path of `name` in `folder`, spelt as std::filesystem's `/` spells it.
    // A name is never empty and holds neither '/' nor '\0'.
    void push_back(std::string_view folder, std::string_view name);
    // The paths of `other` after these; `other` is left empty.
    void append(PathList&& other);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Every path, in the order pushed.
    std::vector<std::string> paths() const;

    // Calls `visit(std::string_view path)` for every path, in the order pushed;
    // the view lasts until the next call.
    template <class Visit>
    void for_each(Visit&& visit) const {
        std::string path;
        std::size_t folder_end = 0;
        for (const std::string& block : blocks_) {
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t end = block.find('\0', at);
                const std::string_view record = std::string_view(block).substr(at, end - at);
                at = end + 1;
                if (record.front() == '/') {  // a folder, as no name begins with '/'
                    path = folder_prefix(record.substr(1));
                    folder_end = path.size();
                    continue;
                }
                path.resize(folder_end);
                path += record;
                visit(std::string_view(path));
            }
        }
    }

private:
    // The folder as it begins the paths of its entries.
    static std::string folder_prefix(std::string_view folder);

    // Records ended by '\0': "/" and a folder, then the names in that folder.
    // Every block begins with a folder.
    std::vector<std::string> blocks_;
    std::string folder_;        // the folder of the names written last
    bool folder_known_ = false; // false until a folder is written, and after an append
    std::size_t count_ = 0;
};

}  // namespace norvik::search
