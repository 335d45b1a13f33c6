#pragma once
// The variables ctest hands the tests (the program under test, the source and
// build folders, the test display, the tools): read through here, a test
// started without one stops with the variable's name instead of crashing on a
// null pointer, and under ctest it fails, never passes unseen.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace norvik::test {

// Thrown for a variable that is missing or empty; gtest reports it as the
// failure of the test that asked.
class MissingEnvironment : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of `name`; throws MissingEnvironment when it is not set.
std::string required_env(const char* name);
std::filesystem::path required_path(const char* name);

// The gui test's X display (scripts/test starts it, one of a pool).
std::string test_display();

}  // namespace norvik::test
