#pragma once
// What each file handed to the PDF tools is: its kind, the pages of a
// readable PDF, or why it can't be used.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pdftools/records.h"

namespace norvik::pdftools {

// Blocking. `paths` are the admitted paths, `texts` the strings the page
// sent for them (same length, same order); one row per path.
std::vector<PdfInput> inspect_inputs(std::span<const std::filesystem::path> paths, std::span<const std::string> texts);

}  // namespace norvik::pdftools
