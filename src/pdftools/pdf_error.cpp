/*
 * Gives a `PdfError` its two written forms: a sentence in the current UI language for the user,
 * and a fixed, untranslated form for the log. Both depend on the error's kind, which also decides
 * whether its text is a name to insert, a finished message or a detail to hold back.
 */
#include "pdftools/pdf_error.h"

#include <fmt/format.h>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kProtected{"{}: è protetto da password.", "{}: it's password-protected."};
constexpr BiText kCorrupt{"{}: non è un PDF leggibile.", "{}: it's not a readable PDF."};
constexpr BiText kMissing{"{}: file non trovato.", "{}: file not found."};
constexpr BiText kWrite{"Impossibile scrivere il nuovo PDF: {}", "Couldn't write the new PDF: {}"};
constexpr BiText kEngine{"Errore del motore PDF: riprova, e se si ripete riavvia Norvik.",
                         "PDF engine error: try again, and if it happens again restart Norvik."};

// The switch has no default, so a compiler can warn when a new kind lacks a name; "?" is left for
// a value outside the enum.
std::string_view kind_name(PdfError::Kind kind) {
    switch (kind) {
        case PdfError::Kind::Protected: return "Protected";
        case PdfError::Kind::Corrupt: return "Corrupt";
        case PdfError::Kind::Missing: return "Missing";
        case PdfError::Kind::Pages: return "Pages";
        case PdfError::Kind::Nothing: return "Nothing";
        case PdfError::Kind::Write: return "Write";
        case PdfError::Kind::Engine: return "Engine";
    }
    return "?";
}

}  // namespace

std::string pdf_error_text(const PdfError& error) {
    switch (error.kind) {
        case PdfError::Kind::Protected: return fill(kProtected.pick(), {error.text});
        case PdfError::Kind::Corrupt: return fill(kCorrupt.pick(), {error.text});
        case PdfError::Kind::Missing: return fill(kMissing.pick(), {error.text});
        case PdfError::Kind::Pages:
        case PdfError::Kind::Nothing: return error.text;
        case PdfError::Kind::Write: return fill(kWrite.pick(), {error.text});
        // The engine's own description is dropped here and appears only through `debug_form`.
        case PdfError::Kind::Engine: return std::string(kEngine.pick());
    }
    return std::string(kEngine.pick());
}

std::string debug_form(const PdfError& error) {
    // `{:?}` quotes the text and escapes line breaks, so the error stays on one log line.
    return fmt::format("{}({:?})", kind_name(error.kind), error.text);
}

}  // namespace norvik::pdftools
