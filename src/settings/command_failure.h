#pragma once
// What the settings' commands say when a blocking job they await does not
// complete: the failure's own text for the log, and the user's sentence.
#include <exception>
#include <string>
#include <string_view>

#include "core/language.h"

namespace norvik {

inline constexpr BiText kInternalErrorText{"Errore interno: riprova tra un attimo.",
                                           "Internal error: try again in a moment."};

// The text of a caught failure, for the log line.
inline std::string failure_text(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
    }
    return "attività interrotta";
}

}  // namespace norvik
