// The PDF tools page's commands as the program runs them: the gate, the
// blocking jobs, the made PDFs remembered and usable as inputs.
#include <gtest/gtest.h>

#include "extract/doc_fixtures.h"
#include "pdftools/pdf_fixtures.h"
#include "pdftools/run/tool_commands.h"
#include "pdftools/run_fixture.h"
#include "support/log_capture.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using test::run_task;

class CommandsTest : public test::PdfToolsFixture {};

TEST_F(CommandsTest, OnlyFilesHandedOverReachTheTools) {
    test::make_pdf(dir / "a.pdf", 1);
    test::make_pdf(dir / "b.pdf", 1);
    const std::vector<std::string> both{(dir / "a.pdf").string(), (dir / "b.pdf").string()};
    const std::string refusal = "Si usano solo i file trascinati in questa finestra o scelti da qui.";
    EXPECT_EQ(run_task(runtime, pdf_combine(*tools, both)).error(), refusal);
    EXPECT_EQ(run_task(runtime, pdf_extract(*tools, both[0], "1")).error(), refusal);
    EXPECT_EQ(run_task(runtime, pdf_inspect(*tools, both)).error(), refusal);
    EXPECT_EQ(run_task(runtime, pdf_inspect(*tools, {"a.pdf"})).error(),
              "Solo file di questo computer: trascinali da una sua cartella.");
    EXPECT_EQ(run_task(runtime, pdf_inspect(*tools, {})).value(), nlohmann::ordered_json::array());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // A dropped folder lets its files through.
    hand_over(dir.path());
    const auto rows = run_task(runtime, pdf_inspect(*tools, both));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1]["pages"], 1);
}

TEST_F(CommandsTest, AMadePdfIsRememberedAcceptedAndReadyForTheNextTool) {
    test::make_pdf(dir / "Uno.pdf", 2, "Uno");
    test::make_pdf(dir / "Due.pdf", 3, "Due");
    hand_over(dir / "Uno.pdf");
    hand_over(dir / "Due.pdf");
    test::LogCapture log({"norvik_lib::pdftools::run"});
    const auto made = run_task(runtime, pdf_combine(*tools, {(dir / "Uno.pdf").string(), (dir / "Due.pdf").string()}));
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->dump(), R"({"path":")" + (dir / "Uno e un altro.pdf").string() +
                                R"(","name":"Uno e un altro.pdf","folder":")" + dir.path().filename().string() +
                                R"(","pages":5,"skipped":[]})");
    EXPECT_TRUE(log.contains("strumenti PDF: creato " + (dir / "Uno e un altro.pdf").string() + " (5 pagine, 0 saltati)"));
    EXPECT_EQ(pet.lines(), std::vector<std::string>{"play happy 2500"});
    EXPECT_EQ(tools->created.size(), 1u);
    // Neither dropped nor picked, yet usable at once.
    const auto pages = run_task(runtime, pdf_extract(*tools, (*made)["path"], "4-5"));
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_EQ((*pages)["name"], "Uno e un altro - pagine 4-5.pdf");
    EXPECT_EQ(test::pdf_page_texts(std::string((*pages)["path"])), (std::vector<std::string>{"Due 2", "Due 3"}));
    EXPECT_EQ(tools->created.size(), 2u);
}

TEST_F(CommandsTest, AFailedToolIsLoggedAndTheReadingPetStops) {
    test::make_pdf(dir / "solo.pdf", 1);
    hand_over(dir / "solo.pdf");
    pet.reading = true;
    test::LogCapture log({"norvik_lib::pdftools::run"});
    const auto r = run_task(runtime, pdf_combine(*tools, {(dir / "solo.pdf").string()}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Per unire servono almeno due PDF leggibili.");
    EXPECT_TRUE(log.contains("strumenti PDF: Nothing(\"Per unire servono almeno due PDF leggibili.\")"));
    EXPECT_EQ(pet.lines(), std::vector<std::string>{"anim idle"});
    EXPECT_EQ(tools->created.size(), 0u);
}

TEST_F(CommandsTest, AnInterruptedJobIsReportedNotRemembered) {
    test::LogCapture log({"norvik_lib::pdftools::run"});
    const auto r = remember_created_pdf(*tools, std::unexpected(std::string("pool fermato")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Operazione interrotta: riprova.");
    EXPECT_TRUE(log.contains("strumenti PDF interrotti: pool fermato"));
    set_ui_language(Language::en);
    EXPECT_EQ(remember_created_pdf(*tools, std::unexpected(std::string("x"))).error(),
              "The operation was interrupted: try again.");
}

// Names that are not UTF-8 travel to the page as marked texts: the tools
// read the exact files, the new PDF comes back marked too, and the page's
// text of it shows and undoes exactly that file.
TEST_F(CommandsTest, NamesThatAreNotTextRoundTripThroughThePage) {
    const fs::path folder = dir / "cartella-\xe8";
    fs::create_directory(folder);
    const fs::path first = folder / "prima-\xe8.pdf";
    const fs::path second = folder / "seconda.pdf";
    test::make_pdf(first, 2);
    test::make_pdf(second, 1);
    hand_over(first);
    hand_over(second);
    const std::string first_text = accepted->page_text(first);
    ASSERT_TRUE(first_text.starts_with("raw:")) << first_text;
    const auto rows = run_task(runtime, pdf_inspect(*tools, {first_text}));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ((*rows)[0]["path"], first_text) << "the page's text comes back unchanged";
    EXPECT_EQ((*rows)[0]["pages"], 2);
    const auto made = run_task(runtime, pdf_combine(*tools, {first_text, second.string()}));
    ASSERT_TRUE(made) << made.error();
    // The new name is text: what is not becomes U+FFFD; its folder keeps its bytes.
    const fs::path file = folder / "prima-\xef\xbf\xbd e un altro.pdf";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::pdf_pages(file), 3);
    const std::string made_text = (*made)["path"];
    EXPECT_EQ(made_text, accepted->page_text(file));
    EXPECT_TRUE(made_text.starts_with("raw:")) << made_text;
    EXPECT_TRUE(run_task(runtime, pdf_show(*tools, made_text, false)));
    EXPECT_EQ(opened, std::vector<std::string>{file.string()});
    portable = true;
    EXPECT_EQ(run_task(runtime, pdf_undo(*tools, made_text)).value(), "PDF eliminato.");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(first));
}

// Each job owns its documents, so tools called together run side by side
// and get names of their own.
TEST_F(CommandsTest, JobsRunSideBySide) {
    test::make_pdf(dir / "Fonte.pdf", 20);
    hand_over(dir / "Fonte.pdf");
    std::vector<std::future<ToolAnswer>> running;
    for (int i = 0; i < 6; ++i) {
        running.push_back(asio::co_spawn(runtime.executor(),
                                         pdf_extract(*tools, (dir / "Fonte.pdf").string(), "1-10"), asio::use_future));
    }
    std::set<std::string> names;
    for (auto& f : running) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        const auto r = f.get();
        ASSERT_TRUE(r) << r.error();
        names.insert((*r)["name"]);
        EXPECT_EQ(test::pdf_pages(std::string((*r)["path"])), 10);
    }
    EXPECT_EQ(names.size(), 6u);
}

}  // namespace
}  // namespace norvik::pdftools
