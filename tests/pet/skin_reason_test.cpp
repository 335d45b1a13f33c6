// Every reason a skin is refused for, in both languages: the Italian one as
// the log has always said it, the English one with no Italian word in it,
// and the pet's notice built around the one of the language it is said in.
#include <sys/stat.h>

#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "core/bi_string.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_notice.h"
#include "pet/skin_fixture.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

// A skin of one drawing, "a.svg".
std::function<void(const fs::path&)> one_drawing(std::string svg) {
    // The closure owns its svg, moved in, because it runs long after one_drawing has returned. The
    // last argument of make_skin, false, leaves the listed drawings unwritten, as the "missing
    // drawing" case relies on, so the text written next is the one read_skin_folder judges.
    return [svg = std::move(svg)](const fs::path& folder) {
        make_skin(folder, manifest_with({"a.svg"}), false);
        write_file(folder / "a.svg", svg);
    };
}

// A skin whose drawing "a.svg" is shown as `times` parts at once.
std::function<void(const fs::path&)> drawn_as_parts(std::string svg, int times) {
    return [svg = std::move(svg), times](const fs::path& folder) {
        // One file is listed once but shown many times. The bounds on a whole skin count what the
        // parts draw, so 129 entries naming "a.svg" cost 129 pictures although the folder holds a
        // single drawing.
        nlohmann::json manifest = manifest_with({"a.svg"});
        manifest["parts"] = nlohmann::json::array();
        // An entry holds no more than its file name: that is enough for the part to be counted,
        // and it keeps the cases about cost free of the other fields a part may have.
        for (int i = 0; i < times; ++i) manifest["parts"].push_back({{"file", "a.svg"}});
        make_skin(folder, manifest, false);
        write_file(folder / "a.svg", svg);
    };
}

// The system's own message for `err`, which the Italian reason keeps as it was.
std::string system_words(std::errc err) { return std::make_error_code(err).message(); }

// Words of the Italian reasons that no English one may hold.
bool holds_italian(std::string_view text) {
    // Stems stand here rather than whole words, so that "ammess" catches ammesso, ammessa and
    // ammessi alike. "non " keeps its trailing space so that an English "none" is let through. The
    // search minds the case, and a new Italian reason with none of these stems would slip past it,
    // so add one for each new wording.
    static constexpr std::string_view kItalian[] = {
        "non ", "ammess", "troppi", "massimo", "valido", "regolare", "senza", "nome di", "codifica", "riferimento",
        "annidat", "ripetut", "proprietà", "tratteggio", "leggibil", "dati di", "elementi", "disegn", "skin con",
        "grande", "spazi dei", "istruzione", "testo", "livelli", "forme"};
    for (std::string_view word : kItalian) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// Each case builds a folder with one fault, reads it through pet::read_skin_folder, and compares
// both halves of the BiString error with the table. The same error then goes into
// refused_skin_notice, so a wording that changes in one language alone shows up here as well as in
// the text the user sees.
TEST(SkinReasons, EachRefusalIsToldInTheLanguageOfTheUser) {
    // The two expected texts are prefixes. Where a JSON parser's message follows, as after
    // "[json.exception", the rest belongs to the library and may change with it, so the table
    // stops before it.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string it;  // the reason, or its start where the library's words follow
        std::string en;
    };
    // 500 KB of spaces keep a drawing under the 512 KB one file may have, so it is good by itself.
    // Shown by nine parts it comes to about 4500 KB, past the 4096 KB of a whole skin, and so the
    // refusal is about the sum and not about the file.
    const std::string padding(500 * 1024, ' ');
    const std::string big_drawing = svg_with("<!--" + padding + "-->");
    // Counts in the reasons include what the wrapper adds. 2000 circles and their <svg> make 2001
    // elements; "M0 0" and 10,000 times " L1 1" make 2 + 20,000 = 20002 numbers; 1999 circles and
    // the root make 2000 elements, allowed once, but three parts of them make 6000. A change to
    // svg_with that adds an element would shift these figures.
    const std::vector<Case> cases = {
        {"no manifest", [](const fs::path& f) { fs::create_directories(f); },
         "manifest: " + system_words(std::errc::no_such_file_or_directory), "manifest: no such file"},
        {"manifest past its bound",
         [](const fs::path& f) { write_file(f / "manifest.json", std::string(4 * 1024 * 1024 + 1, ' ')); },
         "manifest: file troppo grande", "manifest: file too large"},
        {"manifest a link",
         [](const fs::path& f) {
             // The link's target is the manifest of a complete skin in a subfolder, so nothing but
             // the link itself can be what is refused.
             make_skin(f / "real", manifest_with({"a.svg"}));
             fs::create_symlink(f / "real/manifest.json", f / "manifest.json");
         },
         "manifest: " + system_words(std::errc::too_many_symbolic_link_levels), "manifest: a symbolic link, not a file"},
        {"manifest not UTF-8", [](const fs::path& f) { write_file(f / "manifest.json", "{\"files\":[\"\xff\"]}"); },
         "manifest: il testo non è UTF-8 valido", "manifest: the text is not valid UTF-8"},
        {"manifest not JSON", [](const fs::path& f) { write_file(f / "manifest.json", "{"); },
         "manifest non valido: [json.exception", "invalid manifest: [json.exception"},
        {"manifest too deep",
         [](const fs::path& f) {
             // The brackets are balanced and the text is sound JSON, so depth is the one thing
             // wrong with it: 200 arrays inside the outer object, against the 128 levels allowed.
             write_file(f / "manifest.json", R"({"files":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}");
         },
         "manifest non valido: JSON annidato oltre 128 livelli", "invalid manifest: JSON nested deeper than 128 levels"},
        {"no files", [](const fs::path& f) { make_skin(f, {{"version", 1}}); }, "manifest senza \"files\"",
         "manifest without \"files\""},
        {"65 files",
         [](const fs::path& f) {
             nlohmann::json files = nlohmann::json::array();
             // Names f0.svg to f64.svg are 65 entries, one past the 64 a manifest may list. They
             // are distinct and well formed, so neither a repeat nor a bad name can be the cause.
             for (int i = 0; i < 65; ++i) files.push_back("f" + std::to_string(i) + ".svg");
             make_skin(f, manifest_with(files));
         },
         "troppi file nel manifest (65)", "too many files in the manifest (65)"},
        {"a folder in a name", [](const fs::path& f) { make_skin(f, manifest_with({"sub/a.svg"})); },
         "nome di file non valido: \"sub/a.svg\"", "invalid file name: \"sub/a.svg\""},
        {"missing drawing", [](const fs::path& f) { make_skin(f, manifest_with({"a.svg"}), false); },
         "a.svg: " + system_words(std::errc::no_such_file_or_directory), "a.svg: no such file"},
        {"a FIFO for a drawing",
         [](const fs::path& f) {
             // The drawing must not be written first, since mkfifo fails on a path that exists.
             // Opening a FIFO to read normally waits for a writer, and none ever comes here, so a
             // reader that opened it in the plain way would hang the test instead of failing it.
             make_skin(f, manifest_with({"a.svg"}), false);
             ::mkfifo((f / "a.svg").c_str(), 0600);
         },
         "a.svg: non è un file regolare entro 512 KB", "a.svg: not a regular file within 512 KB"},
        {"drawing not UTF-8", one_drawing("<svg>\xff</svg>"), "a.svg: il testo non è UTF-8 valido",
         "a.svg: the text is not valid UTF-8"},
        {"document type", one_drawing("<!DOCTYPE svg>" + kSvg), "a.svg: DOCTYPE ed ENTITY non ammessi",
         "a.svg: DOCTYPE and ENTITY not allowed"},
        {"instruction", one_drawing(R"(<?xml-stylesheet href="s.css"?>)" + kSvg),
         "a.svg: istruzione di elaborazione non ammessa (<?xml-stylesheet)",
         "a.svg: processing instruction not allowed (<?xml-stylesheet)"},
        {"encoding", one_drawing(R"(<?xml version="1.0" encoding="latin1"?>)" + kSvg),
         "a.svg: codifica diversa da UTF-8 non ammessa", "a.svg: encoding other than UTF-8 not allowed"},
        {"reference in text", one_drawing(svg_with("&zz;")), "a.svg: riferimento non valido nel testo (&zz;)",
         "a.svg: invalid reference in the text (&zz;)"},
        {"reference in a value", one_drawing(svg_with(R"(<path d="&zz;"/>)")),
         "a.svg: riferimento non valido in d (&zz;)", "a.svg: invalid reference in d (&zz;)"},
        {"nested", one_drawing(svg_with(repeated("<g>", 40) + repeated("</g>", 40))),
         "a.svg: elementi annidati oltre 32 livelli", "a.svg: elements nested deeper than 32 levels"},
        {"not a drawing", one_drawing("<html/>"), "a.svg: il disegno non è un <svg> nello spazio dei nomi SVG (<html>)",
         "a.svg: the drawing is not an <svg> in the SVG namespace (<html>)"},
        {"element", one_drawing(svg_with("<text>Zirla</text>")), "a.svg: <text> non ammesso",
         "a.svg: <text> not allowed"},
        {"element of another namespace", one_drawing(svg_with(R"(<h:style xmlns:h="http://www.w3.org/1999/xhtml"/>)")),
         "a.svg: <h:style> non ammesso", "a.svg: <h:style> not allowed"},
        {"attribute", one_drawing(svg_with(R"x(<path clip-path="url(#c)"/>)x")),
         "a.svg: attributo clip-path non ammesso su <path>", "a.svg: attribute clip-path not allowed on <path>"},
        {"attribute twice", one_drawing(svg_with(R"(<path d="M0 0" d="M1 1"/>)")), "a.svg: attributo d ripetuto",
         "a.svg: attribute d repeated"},
        {"value", one_drawing(svg_with(R"(<rect width="wide"/>)")), "a.svg: valore di width non ammesso (wide)",
         "a.svg: value of width not allowed (wide)"},
        {"reference", one_drawing(svg_with(R"x(<path fill="url(a.svg#g)"/>)x")),
         "a.svg: riferimento non ammesso in fill (url(a.svg#g)): solo url(#id) di un gradiente del disegno",
         "a.svg: reference not allowed in fill (url(a.svg#g)): only url(#id) of a gradient of the drawing"},
        {"gradient on a group", one_drawing(svg_with(R"x(<g fill="url(#g)"/>)x")),
         "a.svg: fill con url() su <g> non ammesso: il gradiente va sulle forme",
         "a.svg: fill with url() on <g> not allowed: a gradient goes on shapes"},
        {"dashes", one_drawing(svg_with(R"(<path stroke-dasharray="1 2"/>)")),
         "a.svg: tratteggio non ammesso (stroke-dasharray 1 2)", "a.svg: dashes not allowed (stroke-dasharray 1 2)"},
        {"style property", one_drawing(svg_with(R"x(<path style="filter: blur(2px)"/>)x")),
         "a.svg: proprietà di stile non ammessa (filter)", "a.svg: style property not allowed (filter)"},
        {"path data", one_drawing(svg_with(R"(<path d="M0 0 X"/>)")), "a.svg: dati di d non leggibili (M0 0 X)",
         "a.svg: unreadable data in d (M0 0 X)"},
        {"elements", one_drawing(svg_with(repeated(R"(<circle r="1"/>)", 2'000))),
         "a.svg: troppi elementi (2001, al massimo 2000)", "a.svg: too many elements (2001, at most 2000)"},
        {"path numbers", one_drawing(svg_with(R"(<path d="M0 0)" + repeated(" L1 1", 10'000) + R"("/>)")),
         "a.svg: troppi numeri nei tracciati (20002, al massimo 20000)",
         "a.svg: too many path numbers (20002, at most 20000)"},
        {"namespaces",
         one_drawing(R"(<svg xmlns="http://www.w3.org/2000/svg")" +
                     [] {
                         std::string names;
                         // 64 prefixes, n0 to n63, all bound to one address. With the default
                         // xmlns of the root they are 65 declarations, one more than allowed:
                         // declarations are counted, not distinct addresses.
                         for (int i = 0; i < 64; ++i) names += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
                         return names;
                     }() +
                     "/>"),
         "a.svg: troppi spazi dei nomi dichiarati (65, al massimo 64)",
         "a.svg: too many declared namespaces (65, at most 64)"},
        {"pictures", drawn_as_parts(kSvg, 129), "skin con troppi disegni mostrati insieme (129, al massimo 128)",
         "skin with too many drawings shown at once (129, at most 128)"},
        {"skin elements", drawn_as_parts(svg_with(repeated(R"(<circle r="1"/>)", 1'999)), 3),
         "skin con troppi elementi (6000, al massimo 5000)", "skin with too many elements (6000, at most 5000)"},
        {"skin bytes", drawn_as_parts(big_drawing, 9),
         "skin troppo grande (" + std::to_string(9 * big_drawing.size() / 1024) + " KB, al massimo 4096 KB)",
         "skin too large (" + std::to_string(9 * big_drawing.size() / 1024) + " KB, at most 4096 KB)"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own for every case keeps files of an earlier fault out of the next one.
        // The number, not the case's name, makes the path, since the names hold spaces.
        const fs::path folder = dir / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        c.make(folder);
        const auto read = pet::read_skin_folder(folder);
        // ASSERT, not EXPECT: the lines below take read.error(), which may not be asked of a
        // result that holds a skin. One accepted fault therefore ends the test for the remaining
        // cases too.
        ASSERT_FALSE(read) << c.what;
        const BiString& reason = read.error();
        // Cutting the reason to the length of the expected text makes this a prefix check. A
        // reason shorter than expected is left whole by substr and simply compares unequal.
        EXPECT_EQ(reason.it.substr(0, c.it.size()), c.it) << c.what;
        EXPECT_EQ(reason.en.substr(0, c.en.size()), c.en) << c.what;
        EXPECT_FALSE(holds_italian(reason.en)) << c.what << ": " << reason.en;

        // Made once, before either language is set, and then picked twice. The notice has to carry
        // both texts and choose when pick() is called; one fixed at this point would fail one of
        // the two checks below.
        const BiString notice = pet::refused_skin_notice(folder, reason);
        {
            // The inner block ends this override before the Italian one starts, so that the two
            // never overlap and the second check does not depend on how nested overrides unwind.
            LanguageOverride english(Language::en);
            EXPECT_EQ(notice.pick(), "I can't wear your skin (" + reason.en + "): I'm leaving it in " + folder.string() +
                                         " and wearing the standard one.")
                << c.what;
        }
        LanguageOverride italian(Language::it);
        EXPECT_EQ(notice.pick(), "Non posso indossare la tua skin (" + reason.it + "): la lascio in " + folder.string() +
                                     " e uso quella di serie.")
            << c.what;
    }
}

}  // namespace
}  // namespace norvik::test
