// The pet's offer to make a PDF of dropped pictures, with the question
// window answering from a script.
#include <gtest/gtest.h>

#include "pdftools/pdf_fixtures.h"
#include "pdftools/run/picture_offer.h"
#include "pdftools/run_fixture.h"
#include "support/log_capture.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using test::run_task;

// Runs the whole offer for dropped pictures against a real temporary folder, with scripted answers
// in place of the question window. Each test queues its answers before calling offer, which runs
// the task; the first answer goes to the offer itself and the second, if the PDF was made, to the
// follow-up question. The outcome is then read from what was recorded: the questions asked, the
// pet's lines, the tidy-ups, the files opened and the PDFs in the folder.
class OfferTest : public test::PdfToolsFixture {
protected:
    // The drop order img10, IMG1, img2 differs from the order by name, IMG1, img2, img10, so a
    // test can tell which of the two was used.
    std::vector<fs::path> pictures() {
        std::vector<fs::path> dropped;
        for (const char* name : {"img10.jpg", "IMG1.jpg", "img2.png"}) {
            if (std::string(name).ends_with(".png")) test::make_alpha_png(dir / name, 40, 30);
            else test::make_jpeg(dir / name, 40, 30);
            dropped.push_back(dir / name);
            hand_over(dir / name);
        }
        return dropped;
    }
    void offer(std::vector<fs::path> images) { run_task(runtime, offer_pdf_from_images(tools, std::move(images))); }
    // Looks only at the folder itself and not below it; each comparison adds 0 or 1.
    std::size_t pdfs_in_folder() {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().extension() == ".pdf";
        return n;
    }
};

TEST_F(OfferTest, DecliningOrNotAnsweringLeavesThePicturesAlone) {
    const auto dropped = pictures();
    // A refusal, a question closed without a choice and an unknown id must all end the same way:
    // only "combine" goes on.
    const std::vector<AskOutcome> answers{std::optional<std::string>("no"), std::optional<std::string>{},
                                          std::optional<std::string>("altro")};
    for (const auto& answer : answers) {
        questions.answer(answer);
        // A new capture for each answer, so that every round has to log the line itself.
        test::LogCapture log({"norvik_lib::pdftools::run"});
        offer(dropped);
        EXPECT_TRUE(log.contains("strumenti PDF: drop lasciato stare"));
    }
    ASSERT_EQ(questions.asked.size(), 3u);
    const auto& [focused, q] = questions.asked.front();
    EXPECT_TRUE(focused) << "the offer takes the keyboard focus";
    EXPECT_EQ(q.text, "Mi hai dato 3 immagini: ne faccio un PDF, una pagina per immagine?");
    ASSERT_EQ(q.actions.size(), 2u);
    EXPECT_EQ(q.actions[0].id, "combine");
    EXPECT_EQ(q.actions[0].label, "Crea un PDF");
    EXPECT_EQ(q.actions[1].id, "no");
    EXPECT_TRUE(pet.lines().empty());
    EXPECT_TRUE(tidy_ups.empty());
    EXPECT_EQ(pdfs_in_folder(), 0u);
}

// A question that fails to appear is not a refusal: the user has chosen nothing, so the pictures
// go on to the tidy-up in their original drop order.
TEST_F(OfferTest, AQuestionThatCannotBeShownHandsThePicturesToTheTidyUp) {
    const auto dropped = pictures();
    questions.answer(std::unexpected(std::string("finestra della domanda non aperta: nessuno schermo")));
    test::LogCapture log({"norvik_lib::pdftools::run"});
    offer(dropped);
    EXPECT_TRUE(log.contains("strumenti PDF: domanda non mostrata: finestra della domanda non aperta: nessuno schermo"));
    ASSERT_EQ(tidy_ups.size(), 1u);
    EXPECT_EQ(tidy_ups[0].first, dropped) << "in the order of the drop";
    EXPECT_FALSE(tidy_ups[0].second) << "not quiet";
}

TEST_F(OfferTest, AcceptingMakesThePdfInNameOrderThenOffersOpenAndUndo) {
    const auto dropped = pictures();
    questions.answer(std::optional<std::string>("combine"));
    // Answers the follow-up question, asked once the PDF exists.
    questions.answer(std::optional<std::string>("undo"));
    offer(dropped);
    ASSERT_EQ(questions.asked.size(), 2u);
    const auto& [focused, follow] = questions.asked[1];
    EXPECT_FALSE(focused);
    const std::string folder = dir.path().filename().string();
    // IMG1 comes first by name and gives the PDF its name, though it was dropped second; the other
    // two are only counted.
    EXPECT_EQ(follow.text, "Fatto: «IMG1 e altre 2.pdf», 3 pagine, nella cartella " + folder + ".");
    ASSERT_EQ(follow.actions.size(), 3u);
    EXPECT_EQ(follow.actions[0].label, "Apri");
    EXPECT_EQ(follow.actions[1].id, "undo");
    EXPECT_EQ(follow.actions[2].label, "Va bene");
    // The whole list is compared, so an extra line or a changed order fails as well. The last line
    // comes from the undo.
    EXPECT_EQ(pet.lines(), (std::vector<std::string>{"anim read", "say progress - Preparo il PDF…", "play happy 2500",
                                                     "fade", "notify info 4000 PDF spostato nel Cestino."}));
    EXPECT_EQ(pdfs_in_folder(), 0u) << "undone";
    // Undo moves the PDF to the trash instead of deleting it, so the test clears it away itself.
    fs::remove(trash_files() / "IMG1 e altre 2.pdf");
}

TEST_F(OfferTest, OpeningTheNewPdfAndWhatWasLeftOut) {
    auto dropped = pictures();
    test::write_file(dir / "rotta.png", "non è un PNG");
    hand_over(dir / "rotta.png");
    dropped.push_back(dir / "rotta.png");
    questions.answer(std::optional<std::string>("combine"));
    questions.answer(std::optional<std::string>("open"));
    offer(dropped);
    ASSERT_EQ(opened.size(), 1u);
    // Four pictures were dropped, but the name counts two others: the broken one is left out of
    // the count as well as of the PDF.
    EXPECT_EQ(fs::path(opened[0]).filename(), "IMG1 e altre 2.pdf");
    const auto lines = pet.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "fade");
    EXPECT_TRUE(lines[4].starts_with("notify info 9000 Ho lasciato fuori rotta.png: non è un PNG leggibile ("))
        << lines[4];
    // The default application cannot start: the PDF stays and the pet says where it is.
    fs::remove(opened[0]);
    // The list is emptied only after its first path was used to delete the PDF. With that file
    // gone, the single PDF counted at the end must come from the second run.
    opened.clear();
    pet.clear();
    questions.answer(std::optional<std::string>("combine"));
    questions.answer(std::optional<std::string>("open"));
    // Replaces the opener for the second run with one that fails, as on a system without a program
    // for PDFs.
    tools->neighbours.shell_open = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("nessun programma per i PDF"));
    };
    test::LogCapture log({"norvik_lib::pdftools::run"});
    offer(dropped);
    EXPECT_TRUE(log.contains("apertura di "));
    // The question named the folder cut short and by its name: the pet names the whole of it.
    EXPECT_EQ(pet.lines().back(),
              "say error 6000 Non riesco ad aprirlo: lo trovi accanto agli originali, in " + dir.path().string() + ".");
    EXPECT_EQ(pdfs_in_folder(), 1u);
}

TEST_F(OfferTest, WhenNoPictureIsUsableThePetSaysWhyAndAsksNothingMore) {
    test::write_file(dir / "a.jpg", "non è un JPEG");
    hand_over(dir / "a.jpg");
    questions.answer(std::optional<std::string>("combine"));
    offer({dir / "a.jpg"});
    EXPECT_EQ(questions.asked.size(), 1u);
    // The offer is the only question, since there is no PDF to open or undo. The progress
    // animation ends in idle and the error is spoken with the reason for the file.
    EXPECT_EQ(pet.lines(), (std::vector<std::string>{
                               "anim read", "say progress - Preparo il PDF…", "anim idle", "play confused 4000",
                               "sound error",
                               "say error 8000 Nessun file utilizzabile per il PDF. a.jpg: non è un JPEG leggibile"}));
}

}  // namespace
}  // namespace norvik::pdftools
