// A drop read by the real llama-server with the tiny random-weight model: a
// plain text, a PDF with a text layer and a scanned PDF recognised by
// Tesseract become one pending batch. The model's answers are noise, but
// schema-bound noise, so every file must come back classified and every
// name it proposes must be a harmless one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/classify_model.h"
#include "core/log.h"
#include "extract/doc_fixtures.h"
#include "organizer/naming/safe_names.h"
#include "organizer/tidy_start.h"
#include "support/child_process.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;

std::string short_warmup(std::string_view, std::string_view, float, std::uint64_t seed, std::uint32_t) {
    return nlohmann::json{{"messages", {{{"role", "user"}, {"content", "Fattura luce."}}}},
                          {"max_tokens", 4},
                          {"temperature", 0.0},
                          {"seed", seed},
                          {"stream", false}}
        .dump();
}

class WithLlama : public ::testing::Test, public TidyFixture {
protected:
    void SetUp() override {
        const char* source = std::getenv("NORVIK_SOURCE_DIR");
        const char* maker = std::getenv("NORVIK_MAKE_TINY_MODEL");
        ASSERT_TRUE(source && maker) << "NORVIK_SOURCE_DIR and NORVIK_MAKE_TINY_MODEL are set by ctest";
        const fs::path server = fs::path(source) / "binaries" / "llama-server";
        ASSERT_TRUE(fs::exists(server)) << server << " is missing: run scripts/build-llama-server";
        const fs::path model_file = dir.path() / "models" / "tiny.gguf";
        fs::create_directories(model_file.parent_path());
        norvik::test::ChildProcess writer({maker, model_file.string()});
        ASSERT_EQ(writer.wait(std::chrono::seconds(60)), 0) << writer.stderr_text();

        ASSERT_TRUE(log::init_logging(dir.path() / "logs"));
        // Few threads: the machine runs other servers and builds meanwhile.
        ::setenv("LLAMA_ARG_THREADS", "2", 1);
        LlmRuntimeOptions o;
        o.server_path = server;
        o.library_dir = dir.path();
        o.log_path = dir.path() / "logs" / "llama-server.log";
        o.pid_path = dir.path() / "llama-server.pid";
        o.model_path = model_file;
        o.ctx_size = 8192;
        o.cpu_only = true;
        o.warmup_body = short_warmup;
        o.readiness_base = std::chrono::seconds(120);
        settings->update("x", [&](Config& c) {
            c.model = ModelConfig{"", "", fs::file_size(model_file), "tiny.gguf"};
            c.ocr.enabled = true;
        });
        model.reset();
        llm = std::make_unique<LlmRuntime>(runtime, o);
        model = std::make_unique<ModelContext>(ModelContext{runtime, *settings, *llm, downloads, dir.path() / "models",
                                                            16ULL << 30, false, {}, {}});
        make_context(true);
        ctx->model_access.chat_model = [this] { return std::make_unique<app::RuntimeChatModel>(*llm); };
    }
    void TearDown() override {
        // A reading still running is stopped before the fixture goes.
        stop.request();
        eventually([&] { return !pet.reading(); }, std::chrono::seconds(120));
        shutdown_llama_server_blocking(*llm);
        ::unsetenv("LLAMA_ARG_THREADS");
        if (HasFailure()) {
            log::flush();
            std::cerr << norvik::test::read_file(dir.path() / "logs" / "norvik.log");
        }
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
    ASSERT_TRUE(eventually([&] { return pet.finished() == 1; }, std::chrono::seconds(800)));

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
    // Nothing was written next to the originals or on the Desktop.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace norvik::organizer::test
