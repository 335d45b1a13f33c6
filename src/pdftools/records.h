#pragma once
// What the PDF tools hand back to the pages: the new PDF of a tool, and what
// each inspected input is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdftools/file_problem.h"

namespace norvik::pdftools {

struct PdfResult {
    std::string path;    // the new PDF, as text
    std::string name;    // its file name
    std::string folder;  // the display name of the folder that holds it
    std::uint32_t pages = 0;
    std::vector<FileProblem> skipped;  // inputs left out, in input order
    // Kept on this side: the file itself (its name need not be text), and
    // what undo tells by whether the file changed since.
    std::filesystem::path file;
    std::string sha256;
    std::uint64_t size = 0;
};

enum class InputKind { pdf, image, other };

struct PdfInput {
    std::string path;  // the text the page sent, unchanged
    std::string name;
    InputKind kind = InputKind::other;
    std::optional<std::uint32_t> pages;
    std::optional<std::string> problem;  // begins with `name`, except the engine's sentence
};

// {path, name, folder, pages, skipped}: the digest and size stay here.
nlohmann::ordered_json to_json(const PdfResult& result);
// {path, name, kind ("pdf", "image" or null), pages, problem}.
nlohmann::ordered_json to_json(const PdfInput& input);

}  // namespace norvik::pdftools
