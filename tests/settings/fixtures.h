#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norvik::test {

// A file under tests/fixtures/settings.
inline std::string settings_fixture(const std::string& name) {
    const char* src = std::getenv("NORVIK_SOURCE_DIR");
    return read_file(std::filesystem::path(src ? src : ".") / "tests/fixtures/settings" / name);
}

// A fresh data folder with the path of its config.json.
class SettingsFolderTest : public ::testing::Test {
protected:
    TempDir dir{"norvik-settings"};
    std::filesystem::path file = dir / "config.json";
};

}  // namespace norvik::test
