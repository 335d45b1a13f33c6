#pragma once
// The benchmark cases of the archive, registered for every archive size.
#include <span>

namespace norvik::bench {

void register_search_cases(std::span<const int> sizes);
void register_spending_cases(std::span<const int> sizes);

}  // namespace norvik::bench
