/*
 * Leads the pet's conversation about dropped pictures, from the question to the finished PDF.
 * offer_pdf_from_images asks first, sorts the pictures, has combine_inputs build the PDF, then
 * passes the result to follow_up, which tells what was left out and offers to open or undo. Both
 * questions are matched by action id, so the labels can change with the language. The text
 * functions pick singular or plural before filling a sentence.
 */
#include "pdftools/run/picture_offer.h"

#include <algorithm>

#include "core/folder_texts.h"
#include "core/language.h"
#include "core/shortened_name.h"
#include "core/text_util.h"
#include "pdftools/loggers.h"
#include "pdftools/natural_order.h"
#include "pdftools/run/tool_commands.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kOneImage{"1 immagine", "1 image"};
constexpr BiText kImages{"{} immagini", "{} images"};
constexpr BiText kOffer{"Mi hai dato {}: ne faccio un PDF, una pagina per immagine?",
                        "You gave me {}: shall I make a PDF, one page per image?"};
constexpr BiText kMakePdf{"Crea un PDF", "Make a PDF"};
constexpr BiText kNo{"No", "No"};
constexpr BiText kOpen{"Apri", "Open"};
constexpr BiText kUndo{"Annulla", "Undo"};
constexpr BiText kOk{"Va bene", "OK"};
constexpr BiText kMaking{"Preparo il PDF…", "Making the PDF…"};
constexpr BiText kLeftOutOne{"Ho lasciato fuori {}: {}.", "I left out {}: {}."};
constexpr BiText kLeftOutMany{"Ho lasciato fuori {} file: {}{}.", "I left out {} files: {}{}."};
constexpr BiText kAndMore{" e altri {}", " and {} more"};
constexpr BiText kOnePage{"1 pagina", "1 page"};
constexpr BiText kPages{"{} pagine", "{} pages"};
constexpr BiText kMade{"Fatto: «{}», {}, nella cartella {}.", "Done: “{}”, {}, in the folder {}."};
// With the whole folder: the question named it cut short, by its name alone.
constexpr BiText kPictureCannotOpen{"Non riesco ad aprirlo: lo trovi accanto agli originali, in {}.",
                                    "I can't open it: you'll find it next to the originals, in {}."};

// What happens after a PDF was made: the left-out files told, then the
// question to open or undo it.
asio::awaitable<void> follow_up(PdfTools& tools, const PdfResult& made) {
    auto& pet = tools.neighbours.pet;
    // The progress bubble was put up without a display time, so it would stay until something
    // replaced it.
    pet.fade_out_bubble();
    if (const std::string left_out = left_out_text(made.skipped); !left_out.empty()) {
        pet.notify(left_out, BubbleMood::info, 9000);
    }
    // Shortened for the question alone; opening and undoing work from made.file, which is whole.
    const std::string name = shorten_middle(made.name, 60);
    const std::string folder = shorten_middle(made.folder, 30);
    // The ids are what the branches below compare. "no" matches neither of them, so it ends the
    // conversation with the PDF left in place.
    AskQuestion question{made_text(name, made.pages, folder),
                         {{"open", std::string(kOpen.pick())},
                          {"undo", std::string(kUndo.pick())},
                          {"no", std::string(kOk.pick())}}};
    const AskOutcome answer = co_await tools.neighbours.questions.ask_question(std::move(question));
    // A question that could not be put and one left unanswered end alike: the PDF stays.
    if (!answer || !*answer) co_return;
    if (**answer == "open") {
        if (auto opened = tools.neighbours.shell_open(made.file); !opened) {
            pdftools_run_log()->warn("apertura di {}: {}", made.path, opened.error());
            pet.say(fill(kPictureCannotOpen.pick(), {whole_folder_text(made.file.parent_path())}), BubbleMood::error,
                    6000);
        }
    } else if (**answer == "undo") {
        std::filesystem::path path = made.file;
        // Looks the PDF up in tools.created, where combine_inputs recorded it, and returns the
        // sentence to say in either case.
        auto undone = co_await undo_created_pdf(tools, std::move(path));
        if (undone) {
            pet.notify(*undone, BubbleMood::info, 4000);
        } else {
            pet.sound(PetSound::error);
            pet.say(undone.error(), BubbleMood::error, 6000);
        }
    }
}

}  // namespace

std::string offer_text(std::size_t images) {
    const std::string count =
        images == 1 ? std::string(kOneImage.pick()) : fill(kImages.pick(), {std::to_string(images)});
    return fill(kOffer.pick(), {count});
}

// Gives a lone file's name and reason in its own sentence; for several, a count and a list of at
// most three. With 5 files the count is 5, three are listed and the ending is “ and 2 more”.
std::string left_out_text(const std::vector<FileProblem>& skipped) {
    if (skipped.empty()) return {};
    if (skipped.size() == 1) return fill(kLeftOutOne.pick(), {skipped.front().name, skipped.front().reason});
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(skipped.size(), 3); ++i) {
        if (i > 0) listed += ", ";
        listed += skipped[i].name + " (" + skipped[i].reason + ")";
    }
    // Empty for two or three files, so the sentence closes right after the list.
    const std::string more = skipped.size() > 3 ? fill(kAndMore.pick(), {std::to_string(skipped.size() - 3)}) : "";
    return fill(kLeftOutMany.pick(), {std::to_string(skipped.size()), listed, more});
}

std::string made_text(std::string_view name, std::uint32_t pages, std::string_view folder) {
    const std::string count = pages == 1 ? std::string(kOnePage.pick()) : fill(kPages.pick(), {std::to_string(pages)});
    return fill(kMade.pick(), {name, count, folder});
}

// Takes the shared pointer by value: the coroutine frame then keeps the tools, and the `pet`
// reference into them, alive across the waits.
asio::awaitable<void> offer_pdf_from_images(std::shared_ptr<PdfTools> tools, std::vector<std::filesystem::path> images) {
    auto& pet = tools->neighbours.pet;
    AskQuestion offer{offer_text(images.size()),
                      {{"combine", std::string(kMakePdf.pick())}, {"no", std::string(kNo.pick())}}};
    const AskOutcome answer = co_await tools->neighbours.questions.ask_question_focused(std::move(offer));
    // The question could not be put, so the files go to the ordinary tidy-up, not in quiet mode.
    if (!answer) {
        pdftools_run_log()->warn("strumenti PDF: domanda non mostrata: {}", answer.error());
        tools->neighbours.tidy.begin_tidy_up(std::move(images), false);
        co_return;
    }
    // No answer counts as a refusal. Nothing has been done to the pictures yet, so they stay as
    // they were.
    if (!*answer || **answer != "combine") {
        pdftools_run_log()->info("strumenti PDF: drop lasciato stare");
        co_return;
    }
    // Names that compare equal keep the order of the drop.
    std::stable_sort(images.begin(), images.end(), natural_less);
    // Set before the build because remember_created_pdf looks for this animation on a PDF error
    // and, on success, replaces it with the happy one.
    pet.set_anim(PetAnim::read);
    pet.say(std::string(kMaking.pick()), BubbleMood::progress, std::nullopt);
    auto made = co_await combine_inputs(*tools, std::move(images));
    // Comes after remember_created_pdf may have set the pet to idle, so the confused animation is
    // the one that remains. The error bubble replaces the progress bubble.
    if (!made) {
        pet.play_for(PetAnim::confused, 4000);
        pet.sound(PetSound::error);
        pet.say(made.error(), BubbleMood::error, 8000);
        co_return;
    }
    // `made` lives in this frame until follow_up ends, which is why a reference to it can be
    // passed.
    co_await follow_up(*tools, *made);
}

}  // namespace norvik::pdftools
