#include <gtest/gtest.h>

#include "app/startup.h"

namespace norvik::app {
namespace {

TEST(JoinedWarnings, OnlyWarningsEachAfterABlankLine) {
    using L = StartupNotice::Level;
    EXPECT_EQ(joined_warnings({}), "");
    EXPECT_EQ(joined_warnings({{L::information, "info"}}), "");
    EXPECT_EQ(joined_warnings({{L::warning, "a"}, {L::information, "i"}, {L::warning, "b"}}), "\n\na\n\nb");
}

}  // namespace
}  // namespace norvik::app
