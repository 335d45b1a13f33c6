#pragma once
// Writing the demo documents as real one-page A4 PDFs over three of the
// standard 14 fonts (not embedded) in WinAnsiEncoding.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo/demo_documents.h"

namespace norvik::app {

// UTF-8 to the bytes of WinAnsiEncoding. A character the encoding lacks (or
// a control character) is an error naming it: never a silent substitute.
std::expected<std::string, std::string> to_win_ansi(std::string_view utf8);

// The content stream of one page: heading, lines, banner.
std::expected<std::string, std::string> demo_page_content(const DemoDocument& doc, Language lang);

// Writes `doc.file_name` in `folder`, replacing a file of that name; the
// error is "{path}: {why}".
std::expected<std::filesystem::path, std::string> write_demo_pdf(const std::filesystem::path& folder,
                                                                 const DemoDocument& doc, Language lang);

// The drop folder is created; the seven documents are written in order and
// the first failure ends the writing (those written stay).
std::expected<std::vector<std::filesystem::path>, std::string> write_demo_documents(
    const std::filesystem::path& drop_folder, Language lang, std::chrono::year_month_day today);

}  // namespace norvik::app
