// The demo folder's set-once cell and the SHA-256 wrapper.
#include <gtest/gtest.h>

#include "core/demo_root.h"
#include "core/local_date.h"
#include "core/sha256.h"

namespace norvik {
namespace {

// Checks a set-once path, a digest and today's date; the first test needs the path unset, so
// nothing earlier in the process may set it.
TEST(DemoDocumentsRoot, UnsetUntilSetOnceThenFixed) {
    EXPECT_FALSE(demo_documents_root());
    EXPECT_TRUE(set_demo_documents_root("/home/anna/demo"));
    EXPECT_FALSE(set_demo_documents_root("/altro"));
    EXPECT_EQ(demo_documents_root(), std::filesystem::path("/home/anna/demo"));
}

TEST(Sha256, PiecesMakeTheKnownDigest) {
    Sha256 h;
    // The two pieces must give the digest of "abc", so state carries over between updates.
    h.update("ab", 2);
    h.update("c", 1);
    EXPECT_EQ(h.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(LocalToday, AValidDate) { EXPECT_TRUE(local_today().ok()); }

}  // namespace
}  // namespace norvik
