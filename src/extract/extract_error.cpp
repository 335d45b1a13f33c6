/*
 * Words an error for the logs, taking the detail from the system error code for Io and from `text`
 * for the kinds that carry one.
 */
#include "extract/extract_error.h"

namespace norvik::extract {

std::string ExtractError::display() const {
    switch (kind) {
    case ExtractErrorKind::Unsupported: return "formato non supportato: " + text;
    case ExtractErrorKind::Protected: return "documento protetto da password";
    case ExtractErrorKind::Damaged: return "file danneggiato: " + text;
    case ExtractErrorKind::Io: return "errore di I/O: " + io.message();
    case ExtractErrorKind::Poppler: return "errore poppler: " + text;
    case ExtractErrorKind::Stopped: return "lettura interrotta: il lettore è stato fermato";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

}  // namespace norvik::extract
