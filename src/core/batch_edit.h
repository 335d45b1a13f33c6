#pragma once
// The user's edit of the pending batch, as the preview page sends it and the
// tidy-up carries it out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/category.h"

namespace norvik {

struct ItemEdit {
    std::uint32_t id = 0;
    std::string name;  // the complete new file name
    std::optional<std::int64_t> amount_cents;
};

struct KeepDeadline {
    std::uint32_t item_id = 0;
    std::uint32_t index = 0;  // position in that item's deadlines
};

struct BatchEdit {
    std::uint64_t batch_id = 0;
    Category category = Category::altro;
    std::string folder_name;
    std::vector<ItemEdit> items;
    std::vector<KeepDeadline> deadlines;
};

}  // namespace norvik
