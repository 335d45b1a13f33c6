/*
 * Builds one row per path, in the same order, and records a failure as that row's problem text so
 * the remaining files are still examined. The extension alone picks the branch: PDFs are opened to
 * count their pages, images are only looked up on disk.
 */
#include "pdftools/input_report.h"

#include "core/language.h"
#include "core/text_util.h"
#include "pdftools/file_names.h"
#include "pdftools/pdf_input.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kNotPdfNorImage{"{}: non è un PDF né un'immagine PNG o JPEG.",
                                 "{}: it's not a PDF or a PNG or JPEG image."};
constexpr BiText kNotFound{"{}: file non trovato.", "{}: file not found."};

}  // namespace

std::vector<PdfInput> inspect_inputs(std::span<const std::filesystem::path> paths, std::span<const std::string> texts) {
    std::vector<PdfInput> rows;
    rows.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        PdfInput row;
        // A path without a matching text falls back to its own readable form.
        row.path = i < texts.size() ? texts[i] : path_text(path);
        row.name = display_name(path);
        row.kind = pdf_input_kind(path);
        if (row.kind == InputKind::other) {
            // The file is not touched: a missing file of another kind reads the same.
            row.problem = fill(kNotPdfNorImage.pick(), {row.name});
        } else if (row.kind == InputKind::image) {
            // Pictures are not opened here; their content is read when they are used.
            std::error_code ec;
            const auto status = std::filesystem::status(path, ec);
            // Lookup errors, missing files and directories share one message. status follows
            // links, so a link to a missing file counts as not found.
            if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
                row.problem = fill(kNotFound.pick(), {row.name});
            }
        } else if (auto opened = open_pdf(path)) {
            row.pages = static_cast<std::uint32_t>(opened->pages.size());
        } else {
            row.problem = pdf_error_text(opened.error());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace norvik::pdftools
