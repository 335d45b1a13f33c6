#pragma once
// The log targets of the PDF tools: the work itself and the runs started from
// the page.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::pdftools {

inline std::shared_ptr<spdlog::logger> pdftools_log() { return log::get("norvik_lib::pdftools"); }
inline std::shared_ptr<spdlog::logger> pdftools_run_log() { return log::get("norvik_lib::pdftools::run"); }

}  // namespace norvik::pdftools
