/*
 * Puts recognition errors into words, in two separate sets. display() gives fixed Italian text
 * with the details held in the error, while ocr_error_message gives a general sentence in the UI
 * language from the kind alone. A new error kind needs a case in both.
 */
#include "extract/ocr/ocr_types.h"

#include <fmt/format.h>

#include "core/language.h"
#include "platform/texts.h"

namespace norvik::extract {

std::string_view ocr_language_name(OcrLanguage lang) { return lang == OcrLanguage::It ? "It" : "En"; }

std::string ocr_languages_text(const std::vector<OcrLanguage>& langs) {
    std::string out = "[";
    for (std::size_t i = 0; i < langs.size(); ++i) {
        if (i > 0) out += ", ";
        out += ocr_language_name(langs[i]);
    }
    return out + "]";
}

std::string OcrError::display() const {
    switch (kind) {
    case OcrErrorKind::EngineUnavailable: return "motore OCR di sistema non disponibile";
    // With both languages missing this ends in "[It, En]"; an empty list gives "[]".
    case OcrErrorKind::LanguagesMissing: return "lingue OCR non installate: " + ocr_languages_text(languages);
    case OcrErrorKind::InvalidImage: return "immagine non valida: " + text;
    case OcrErrorKind::Pdf: return "PDF: " + text;
    case OcrErrorKind::Failed: return "OCR non riuscito: " + text;
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return {};
}

std::string ocr_error_message(OcrErrorKind kind) {
    switch (kind) {
    case OcrErrorKind::EngineUnavailable:
        return std::string(pick("il riconoscimento del testo non c'è su questo computer",
                                "text recognition isn't available on this computer"));
    case OcrErrorKind::LanguagesMissing:
        return std::string(platform::texts::ocr_languages_missing.pick());
    case OcrErrorKind::Pdf:
        return std::string(pick("conversione delle pagine in immagini non riuscita",
                                "the pages couldn't be converted to images"));
    // These two share the general sentence below, so the user does not see the technical reason
    // that display() gives.
    case OcrErrorKind::InvalidImage:
    case OcrErrorKind::Failed: break;
    }
    return std::string(pick("il riconoscimento del testo non ha funzionato", "text recognition didn't work"));
}

// The byte count stands beside the dimensions so that a mismatch shows: "2×2 con 15 byte" is one
// short of 4 bytes a pixel.
std::string image_shape_text(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    return fmt::format("{}×{} con {} byte", width, height, bytes);
}

}  // namespace norvik::extract
