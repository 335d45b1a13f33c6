#pragma once
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norvik::test {

// A file under tests/fixtures/settings.
inline std::string settings_fixture(const std::string& name) {
    const auto path = std::filesystem::path(NORVIK_SETTINGS_FIXTURES) / name;
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing fixture " << path;
    return read_file(path);
}

// A fresh data folder with the path of its config.json.
class SettingsFolderTest : public ::testing::Test {
protected:
    TempDir dir{"norvik-settings"};
    std::filesystem::path file = dir / "config.json";
};

}  // namespace norvik::test
