/*
 * Turns the PDF tools' results into JSON objects whose keys keep the order written here, with null
 * for a value that is absent.
 */
#include "pdftools/records.h"

namespace norvik::pdftools {

nlohmann::ordered_json to_json(const PdfResult& result) {
    auto skipped = nlohmann::ordered_json::array();
    for (const auto& p : result.skipped) skipped.push_back(file_problem_to_json(p));
    return nlohmann::ordered_json{{"path", result.path},
                                  {"name", result.name},
                                  {"folder", result.folder},
                                  {"pages", result.pages},
                                  {"skipped", std::move(skipped)}};
}

nlohmann::ordered_json to_json(const PdfInput& input) {
    // Stays null for InputKind::other, the one value neither test below matches.
    nlohmann::ordered_json kind = nullptr;
    if (input.kind == InputKind::pdf) kind = "pdf";
    if (input.kind == InputKind::image) kind = "image";
    nlohmann::ordered_json pages = nullptr;
    // Tests that a count is present, not that it is above zero: a count of 0 goes out as 0, a
    // missing one as null.
    if (input.pages) pages = *input.pages;
    nlohmann::ordered_json problem = nullptr;
    if (input.problem) problem = *input.problem;
    return nlohmann::ordered_json{{"path", input.path},
                                  {"name", input.name},
                                  {"kind", std::move(kind)},
                                  {"pages", std::move(pages)},
                                  {"problem", std::move(problem)}};
}

}  // namespace norvik::pdftools
