// The pet's words around a PDF of dropped pictures.
#include <gtest/gtest.h>

#include "core/language.h"
#include "pdftools/run/neighbours.h"
#include "pdftools/run/picture_offer.h"
#include "pdftools/run/tool_commands.h"

namespace norvik::pdftools {
namespace {

// Checks the offer's fixed texts and the file picker's settings as plain return values, with no
// window or files involved. The language is global state and there is no fixture to restore it, so
// each test sets Italian itself before its first check and leaves it set at the end.
TEST(OfferTextsTest, TheOfferCountsThePictures) {
    set_ui_language(Language::it);
    EXPECT_EQ(offer_text(1), "Mi hai dato 1 immagine: ne faccio un PDF, una pagina per immagine?");
    EXPECT_EQ(offer_text(200), "Mi hai dato 200 immagini: ne faccio un PDF, una pagina per immagine?");
    set_ui_language(Language::en);
    EXPECT_EQ(offer_text(1), "You gave me 1 image: shall I make a PDF, one page per image?");
    set_ui_language(Language::it);
}

// One file gets a sentence of its own with no count. From two on the total comes first, at most
// three are named and the rest are counted: five files give 5 - 3 = 2 more. An empty list gives an
// empty text.
TEST(OfferTextsTest, LeftOutFilesAreNamedUpToThree) {
    set_ui_language(Language::it);
    const FileProblem a{"a.png", "è troppo grande"}, b{"b.jpg", "non è un JPEG leggibile"}, c{"c.png", "x"},
        d{"d.png", "y"}, e{"e.png", "z"};
    struct Case {
        std::vector<FileProblem> skipped;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{a}, "Ho lasciato fuori a.png: è troppo grande."},
        {{a, b, c}, "Ho lasciato fuori 3 file: a.png (è troppo grande), b.jpg (non è un JPEG leggibile), c.png (x)."},
        {{a, b, c, d, e},
         "Ho lasciato fuori 5 file: a.png (è troppo grande), b.jpg (non è un JPEG leggibile), c.png (x) e altri 2."},
    };
    for (const auto& c2 : cases) EXPECT_EQ(left_out_text(c2.skipped), c2.text);
    set_ui_language(Language::en);
    // The reasons are copied as they were given, so they stay Italian inside the English sentence.
    EXPECT_EQ(left_out_text({a, b, c, d}), "I left out 4 files: a.png (è troppo grande), b.jpg (non è un JPEG "
                                           "leggibile), c.png (x) and 1 more.");
    EXPECT_EQ(made_text("Scan.pdf", 1, "Foto"), "Done: “Scan.pdf”, 1 page, in the folder Foto.");
    set_ui_language(Language::it);
    // Zero takes the plural.
    EXPECT_EQ(made_text("Scan.pdf", 0, "Foto"), "Fatto: «Scan.pdf», 0 pagine, nella cartella Foto.");
}

// Mode names are matched exactly: "Extract" with a capital gets the general request, like an empty
// or another name. That request has four patterns, one for PDFs and three for pictures. Letter
// pairs such as [pP] accept both cases in the pattern itself.
TEST(OfferTextsTest, ThePickerOffersWhatTheModeNeedsInAnyLetterCase) {
    set_ui_language(Language::it);
    const auto extract = pick_request("extract");
    EXPECT_EQ(extract.title, "Scegli il PDF");
    EXPECT_FALSE(extract.multiple);
    EXPECT_EQ(extract.patterns, std::vector<std::string>{"*.[pP][dD][fF]"});
    const auto images = pick_request("images");
    EXPECT_EQ(images.filter_name, "Immagini");
    EXPECT_TRUE(images.multiple);
    EXPECT_EQ(images.patterns.size(), 3u);
    for (const char* other : {"Extract", "", "merge"}) {
        const auto both = pick_request(other);
        EXPECT_EQ(both.title, "Scegli PDF e immagini") << other;
        EXPECT_TRUE(both.multiple);
        EXPECT_EQ(both.patterns.size(), 4u);
    }
}

}  // namespace
}  // namespace norvik::pdftools
