#pragma once
// A property every input must keep: a broken one ends the run as a finding.
#include <cstdlib>

namespace norvik::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace norvik::fuzz
