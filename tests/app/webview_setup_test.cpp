// The engine's own variables: set for this process where the user set none,
// the user's value kept, and the programs the run starts see the user's.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/webview_setup.h"
#include "platform/user_environment.h"
#include "settings/scoped_env.h"

namespace norvik::app {
namespace {

bool started_programs_see(const std::string& entry) {
    const auto env = platform::user_environment();
    return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(WebviewSetup, EngineDefaultsLeaveTheUsersValuesAndStayOutOfStartedPrograms) {
    test::ScopedEnv raster("WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt);
    test::ScopedEnv threads("LP_NUM_THREADS", std::nullopt);
    test::ScopedEnv monitor("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "0");
    ASSERT_TRUE(prepare_webview2(std::filesystem::temp_directory_path() / "norvik-no-such-folder", std::nullopt));
    EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "1");
    EXPECT_FALSE(started_programs_see("LP_NUM_THREADS=1"));
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), "0");
    EXPECT_TRUE(started_programs_see("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=0"));
}

}  // namespace
}  // namespace norvik::app
