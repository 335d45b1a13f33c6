#include "support/test_env.h"

#include <cstdlib>

namespace norvik::test {

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    throw MissingEnvironment(std::string(name) +
                             " is not set: ctest sets it, so run this test through ctest in the build folder "
                             "(the gui tests through scripts/test, which also starts their display)");
}

std::filesystem::path required_path(const char* name) { return required_env(name); }

std::string test_display() { return required_env("NORVIK_TEST_DISPLAY"); }

}  // namespace norvik::test
