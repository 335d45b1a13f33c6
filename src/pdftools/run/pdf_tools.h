#pragma once
// Everything the PDF tools' commands reach: the runtime, the accepted paths,
// the PDFs made in this run, whether the run is portable, and the neighbours.
#include <functional>
#include <memory>

#include "accepted_paths/accepted_paths.h"
#include "core/runtime.h"
#include "pdftools/created_pdfs.h"
#include "pdftools/run/neighbours.h"

namespace norvik::pdftools {

class PdfTools {
public:
    PdfTools(Runtime& rt, std::shared_ptr<AcceptedPaths> paths, PdfToolsNeighbours seams = {})
        : runtime(rt), accepted(std::move(paths)), neighbours(with_defaults(std::move(seams))) {}
    PdfTools(const PdfTools&) = delete;
    PdfTools& operator=(const PdfTools&) = delete;

    Runtime& runtime;
    const std::shared_ptr<AcceptedPaths> accepted;
    CreatedPdfs created;
    // Filled before the tools are shared; read afterwards.
    PdfToolsNeighbours neighbours;
    // True in a portable run; false until the run is known.
    std::function<bool()> portable = [] { return false; };
};

}  // namespace norvik::pdftools
