#pragma once
// The asset tables made at build time from frontend/ (library norvik_assets)
// and, for the tests, from frontend/ plus the test pages.
#include "shell/assets.h"

namespace norvik::shell {

AssetTable program_assets();
AssetTable test_assets();

}  // namespace norvik::shell
