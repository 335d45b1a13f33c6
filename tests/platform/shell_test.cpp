/*
 * Checks the shell helpers against the running machine: the machine name must begin with what
 * gethostname reports, the folders need only be absolute, and a failed open must name its path.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/shell.h"

namespace norvik::platform {
namespace {

TEST(MachineName, HostBackslashUser) {
    // Zero-filled and filled one byte short, so a cut host name still ends in a null.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const auto name = machine_name();
    ASSERT_TRUE(name.starts_with(std::string(host) + "\\")) << name;
    EXPECT_GT(name.size(), std::string(host).size() + 1);
}

TEST(KnownFolderPath, AbsoluteForEveryFolder) {
    for (auto f : {KnownFolder::desktop, KnownFolder::documents, KnownFolder::downloads}) {
        const auto p = known_folder_path(f);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->is_absolute()) << *p;
    }
}

TEST(ShellOpen, MissingFileIsAnError) {
    const auto r = shell_open("/nonexistent/norvik/file.pdf");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("/nonexistent/norvik/file.pdf"), std::string::npos);
}

}  // namespace
}  // namespace norvik::platform
