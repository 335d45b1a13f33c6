// The demo documents root is process-wide and set once: this test has a process of its own.
#include <gtest/gtest.h>

#include "core/demo_documents.h"
#include "support/log_capture.h"

namespace norvik {
namespace {

TEST(DemoDocumentsRoot, SetOnceAndKept) {
    EXPECT_EQ(demo_documents_root(), std::nullopt);
    set_demo_documents_root("/demo/Documenti");
    EXPECT_EQ(demo_documents_root(), std::filesystem::path("/demo/Documenti"));
    test::LogCapture capture({"norvik_lib::demo"});
    set_demo_documents_root("/altro");
    EXPECT_EQ(demo_documents_root(), std::filesystem::path("/demo/Documenti"));
    EXPECT_TRUE(capture.contains("demo: cartella dei documenti già impostata"));
}

}  // namespace
}  // namespace norvik
