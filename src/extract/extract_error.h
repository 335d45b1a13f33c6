#pragma once
// The error of document reading, with its Italian display texts (for the logs);
// callers that speak to the user turn the kinds into their own bilingual texts.
#include <string>
#include <system_error>

namespace norvik::extract {

enum class ExtractErrorKind {
    Unsupported,  // text: the lower-cased extension, empty when there is none
    Protected,    // the PDF needs a password
    Damaged,      // text: the reason
    Io,           // the operating-system error, or "non è un file"
    Poppler,      // text: what the PDF library could not do
    Stopped,      // the reader was ended from outside: the document is not to blame
};

inline constexpr const char* kPdfUnreadable = "il PDF non è leggibile";
inline constexpr const char* kDocxDamaged = "il DOCX è protetto o danneggiato";

struct ExtractError {
    ExtractErrorKind kind;
    std::string text;         // Unsupported, Damaged, Poppler
    std::error_code io = {};  // Io

    static ExtractError unsupported(std::string extension) { return {ExtractErrorKind::Unsupported, std::move(extension)}; }
    static ExtractError protected_document() { return {ExtractErrorKind::Protected, {}}; }
    static ExtractError damaged(std::string reason) { return {ExtractErrorKind::Damaged, std::move(reason)}; }
    static ExtractError io_error(std::error_code ec) { return {ExtractErrorKind::Io, {}, ec}; }
    static ExtractError poppler(std::string what) { return {ExtractErrorKind::Poppler, std::move(what)}; }
    static ExtractError stopped() { return {ExtractErrorKind::Stopped, {}}; }

    // "formato non supportato: {}", "documento protetto da password", "file danneggiato: {}",
    // "errore di I/O: {}", "errore poppler: {}", "lettura interrotta: il lettore è stato fermato".
    std::string display() const;
};

}  // namespace norvik::extract
