// A drop read by the real llama-server with the tiny random-weight model: a
// plain text, a PDF with a text layer and a scanned PDF recognised by
// Tesseract become one pending batch. The model's answers are noise, but
// schema-bound noise, so every file must come back classified and every
// name it proposes must be a harmless one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "extract/doc_fixtures.h"
#include "llm/classify/runtime_model.h"
#include "llm/llm_runtime.h"
#include "llm/llm_test_support.h"
#include "organizer/naming/safe_names.h"
#include "organizer/tidy_start.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;

// Through the program's own model runtime (its start, key and requests), with
// the server on one thread: many spinning threads crawl on a machine busy
// with other work.
class WithLlama : public ::testing::Test, public TidyFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(norvik::test::llama_server_binary())) << "binaries/llama-server is missing";
        auto model = norvik::test::write_tiny_model(dir.path() / "models" / "tiny.gguf");
        ASSERT_FALSE(model.empty());
        use_model_runtime(norvik::test::real_server_options(dir.path(), std::move(model), 8192));
        settings->update("x", [](Config& c) { c.ocr.enabled = true; });
        make_context(true);
        ctx->model_access.chat_model = [this] { return std::make_unique<classify::RuntimeChatModel>(*llm); };
    }
    void TearDown() override {
        // A reading still running is stopped before the fixture goes.
        stop.request();
        norvik::test::wait_until([&] { return !pet.reading(); }, std::chrono::seconds(120));
        run(shutdown_llama_server(*llm));
    }
};

TEST_F(WithLlama, TextTextLayerAndScanBecomeOneBatch) {
    norvik::test::write_file(docs / "nota.txt",
                             "Verbale della riunione del 3 maggio 2024: approvato il bilancio e il piano ferie.");
    norvik::test::make_text_pdf(docs / "bolletta.pdf",
                                {{"Luce Viva S.p.A.", "Bolletta n. 42 del 15/03/2024", "Totale da pagare: 123,45 euro"}});
    norvik::test::make_scanned_pdf(docs / "scansione.PDF",
                                   {{"Comune di Bologna", "Ricevuta di pagamento della tassa sui rifiuti"}});
    ASSERT_EQ(begin_tidy_up(ctx, {docs / "nota.txt", docs / "bolletta.pdf", docs / "scansione.PDF"}, false),
              TidyStart::Started);
    ASSERT_TRUE(norvik::test::wait_until([&] { return pet.finished() == 1; }, std::chrono::seconds(500)));

    const auto batch = run(ctx->pending.copy());
    ASSERT_TRUE(batch) << (pet.texts("error").empty() ? "" : pet.texts("error").back());
    ASSERT_EQ(batch->items.size(), 3u);
    EXPECT_TRUE(batch->rejected.empty());
    for (const auto& item : batch->items) {
        EXPECT_EQ(item.status, ItemStatus::ok) << item.original_name;
        ASSERT_TRUE(item.analysis) << item.original_name;
        EXPECT_EQ(item.analysis->originale, item.original_name);
        EXPECT_EQ(item.sha256.size(), 64u);
        // Whatever the model wrote, the name is one component that fits.
        EXPECT_FALSE(item.proposed_name.empty());
        EXPECT_EQ(item.proposed_name.find('/'), std::string::npos) << item.proposed_name;
        EXPECT_LE(item.proposed_name.size(), kMaxNameBytes);
        EXPECT_FALSE(item.proposed_name.starts_with('.')) << item.proposed_name;
    }
    EXPECT_TRUE(batch->items[0].proposed_name.ends_with(".txt"));
    EXPECT_TRUE(batch->items[1].proposed_name.ends_with(".pdf"));
    EXPECT_FALSE(batch->items[1].ocr);
    EXPECT_TRUE(batch->items[2].ocr) << "the scan's text came from recognition";
    EXPECT_FALSE(batch->folder_name.empty());
    EXPECT_EQ(batch->folder_name.find('/'), std::string::npos);
    EXPECT_TRUE(fs::path(batch->destination_dir).parent_path() == desktop);
    EXPECT_EQ(host->shown, 1);
    EXPECT_EQ(llm->busy.load(), 0u);
    EXPECT_TRUE(llm->request_permit.try_lock().owns());
    // Nothing was written next to the originals or on the Desktop.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace norvik::organizer::test
