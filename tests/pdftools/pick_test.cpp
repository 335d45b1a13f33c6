// Choosing files in the system dialog for the PDF tools page.
#include <gtest/gtest.h>

#include "pdftools/pdf_fixtures.h"
#include "pdftools/run/tool_commands.h"
#include "pdftools/run_fixture.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using test::run_task;

class PickTest : public test::PdfToolsFixture {
protected:
    // The dialog answers with `answer`, or goes away without answering.
    void dialog_answers(std::optional<PickAnswer> answer) {
        // The answer is captured by value, since the lambda outlives this call. It replies before
        // returning; with no answer the done callback is destroyed unused, which is how a lost
        // dialog looks to pdf_pick.
        tools->neighbours.pick_files = [this, answer](PickRequest r, std::function<void(PickAnswer)> done) {
            requests.push_back(std::move(r));
            if (answer) done(*answer);
        };
    }
    // Grows with each dialog shown in a test, so requests[0] is the first one.
    std::vector<PickRequest> requests;
};

TEST_F(PickTest, ChosenFilesAreReturnedAndHandedOver) {
    test::make_pdf(dir / "a.pdf", 2);
    test::make_pdf(dir / "b.pdf", 1);
    // The relative path is left out of the result: three names go in, two come back, in the order
    // chosen.
    dialog_answers(std::vector<fs::path>{dir / "a.pdf", dir / "b.pdf", "relativo.pdf"});
    const auto picked = run_task(runtime, pdf_pick(*tools, "merge"));
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(*picked, nlohmann::ordered_json({(dir / "a.pdf").string(), (dir / "b.pdf").string()}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Scegli PDF e immagini");
    EXPECT_TRUE(requests[0].multiple);
    // pdf_inspect takes only files that were handed over, so its success shows that picking did
    // so.
    EXPECT_TRUE(run_task(runtime, pdf_inspect(*tools, {(dir / "a.pdf").string()}))) << "picked files are accepted";
    // The same file picked again is returned again and stored once.
    const auto before = accepted->size();
    EXPECT_TRUE(run_task(runtime, pdf_pick(*tools, "merge")));
    EXPECT_EQ(accepted->size(), before);
}

TEST_F(PickTest, AChosenNameThatIsNotTextComesBackMarked) {
    // The byte E8 alone is not valid UTF-8, so this name can't go into a JSON string as it is.
    const fs::path raw = dir / "scansione-\xe8.pdf";
    test::make_pdf(raw, 1);
    dialog_answers(std::vector<fs::path>{raw});
    const auto picked = run_task(runtime, pdf_pick(*tools, "extract"));
    ASSERT_TRUE(picked) << picked.error();
    const std::string text = (*picked)[0];
    EXPECT_TRUE(text.starts_with("raw:")) << text;
    // The marked text works as a path in a later command: the source is found under its real name,
    // while the new file's name has U+FFFD, the bytes EF BF BD, in place of the bad byte.
    const auto made = run_task(runtime, pdf_extract(*tools, text, "1"));
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)["name"], "scansione-\xef\xbf\xbd - pagina 1.pdf");
    EXPECT_TRUE(fs::exists(dir / "scansione-\xef\xbf\xbd - pagina 1.pdf"));
}

TEST_F(PickTest, ExtractReturnsOneFileAtMost) {
    // The dialog offers two files although only one was asked for; the result is cut to one all
    // the same.
    dialog_answers(std::vector<fs::path>{dir / "a.pdf", dir / "b.pdf"});
    const auto picked = run_task(runtime, pdf_pick(*tools, "extract"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size(), 1u);
    EXPECT_FALSE(requests[0].multiple);
    EXPECT_EQ(requests[0].title, "Scegli il PDF");
}

TEST_F(PickTest, CancellingOrLosingTheDialog) {
    // An empty choice is a cancelled dialog, which is no error: an empty array comes back and
    // nothing is accepted. No answer and a failed dialog share one sentence, and the failure's own
    // text is not shown.
    dialog_answers(std::vector<fs::path>{});
    EXPECT_EQ(run_task(runtime, pdf_pick(*tools, "images")).value(), nlohmann::ordered_json::array());
    EXPECT_EQ(accepted->size(), 0u);
    dialog_answers(std::nullopt);
    EXPECT_EQ(run_task(runtime, pdf_pick(*tools, "images")).error(), "Il dialogo si è chiuso male: riprova.");
    dialog_answers(std::unexpected(std::string("nessuno schermo")));
    EXPECT_EQ(run_task(runtime, pdf_pick(*tools, "images")).error(), "Il dialogo si è chiuso male: riprova.");
}

TEST_F(PickTest, APortableRunShowsNoDialog) {
    portable = true;
    // The dialog would answer if it were asked, so the empty request list below shows that the
    // refusal comes before any dialog opens, for all three uses.
    dialog_answers(std::vector<fs::path>{dir / "a.pdf"});
    for (const char* what : {"extract", "images", "merge"}) {
        EXPECT_EQ(run_task(runtime, pdf_pick(*tools, what)).error(),
                  "Nella versione portatile trascina i file in questa finestra.");
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(accepted->size(), 0u);
}

}  // namespace
}  // namespace norvik::pdftools
