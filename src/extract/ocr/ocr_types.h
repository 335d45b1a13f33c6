#pragma once
// The vocabulary of text recognition: its two languages, the image it reads and
// its error with the Italian display texts (logs) and the users' texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/ocr_image.h"

namespace norvik::extract {

enum class OcrLanguage { It, En };

std::string_view ocr_language_name(OcrLanguage lang);  // "It" / "En"
// "[It, En]"
std::string ocr_languages_text(const std::vector<OcrLanguage>& langs);

enum class OcrErrorKind { EngineUnavailable, LanguagesMissing, InvalidImage, Pdf, Failed };

struct OcrError {
    OcrErrorKind kind;
    std::vector<OcrLanguage> languages;  // LanguagesMissing
    std::string text;                    // InvalidImage, Pdf, Failed

    static OcrError engine_unavailable() { return {OcrErrorKind::EngineUnavailable, {}, {}}; }
    static OcrError languages_missing(std::vector<OcrLanguage> langs) { return {OcrErrorKind::LanguagesMissing, std::move(langs), {}}; }
    static OcrError invalid_image(std::string t) { return {OcrErrorKind::InvalidImage, {}, std::move(t)}; }
    static OcrError pdf(std::string t) { return {OcrErrorKind::Pdf, {}, std::move(t)}; }
    static OcrError failed(std::string t) { return {OcrErrorKind::Failed, {}, std::move(t)}; }

    std::string display() const;
};

// The user's text for an error kind, in the current UI language.
std::string ocr_error_message(OcrErrorKind kind);

// "{}×{} con {} byte"
std::string image_shape_text(std::uint64_t width, std::uint64_t height, std::uint64_t bytes);

}  // namespace norvik::extract
