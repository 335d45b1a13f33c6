#pragma once
// When every file dropped on the pet is a PNG or JPEG picture, the pet offers
// to make one PDF of them, one page per picture, and afterwards to open or
// undo it. Everything is said by the pet and the question window.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "pdftools/file_problem.h"
#include "pdftools/run/pdf_tools.h"

namespace norvik::pdftools {

// Spawned once per such drop with the dropped paths, already admitted (1 to
// 200 accepted local pictures), in the order of the drop.
asio::awaitable<void> offer_pdf_from_images(std::shared_ptr<PdfTools> tools, std::vector<std::filesystem::path> images);

// The texts of the offer, for the pet and the question window.
std::string offer_text(std::size_t images);
// Empty when nothing was left out.
std::string left_out_text(const std::vector<FileProblem>& skipped);
std::string made_text(std::string_view name, std::uint32_t pages, std::string_view folder);

}  // namespace norvik::pdftools
