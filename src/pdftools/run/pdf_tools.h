#pragma once
// Everything the PDF tools' commands reach: the runtime, the accepted paths,
// the PDFs made in this run, whether the run is portable or a demo, and the
// neighbours.
#include <functional>
#include <memory>
#include <optional>

#include "accepted_paths/accepted_paths.h"
#include "core/demo_root.h"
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
    // The demo's documents folder in a demo run: a PDF made inside it is
    // deleted there when undone, as the demo's tidied copies are, and never
    // reaches the user's own Trash.
    std::function<std::optional<std::filesystem::path>()> demo_folder = [] { return demo_documents_root(); };
};

}  // namespace norvik::pdftools
