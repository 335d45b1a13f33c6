#include "support/test_env.h"

#include <cstdlib>
#include <string_view>

namespace norvik::test {

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    throw MissingEnvironment(std::string(name) +
                             " is not set: ctest sets it, so run this test through ctest in the build folder "
                             "(the gui tests through scripts/test, which also starts their display)");
}

std::filesystem::path required_path(const char* name) { return required_env(name); }

std::string test_display() {
    // scripts/test hands ctest a pool of displays: a gui test is given one
    // (CTEST_RESOURCE_GROUP_0_DISPLAYS="id:<number>,slots:1") and has it to
    // itself. Without the pool, the one display NORVIK_TEST_DISPLAY names.
    const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (given) {
        const std::string_view allocation(given);
        const auto id = allocation.find("id:");
        if (id == std::string_view::npos) throw MissingEnvironment("CTEST_RESOURCE_GROUP_0_DISPLAYS names no display");
        const auto number = allocation.substr(id + 3, allocation.find(',', id) - (id + 3));
        return ":" + std::string(number);
    }
    return required_env("NORVIK_TEST_DISPLAY");
}

}  // namespace norvik::test
