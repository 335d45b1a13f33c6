#pragma once
// The seven commands of the PDF tools page, and the cores that the pet's
// offer for dropped pictures shares with them.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "pdftools/pdf_error.h"
#include "pdftools/records.h"
#include "pdftools/run/pdf_tools.h"

namespace norvik::pdftools {

// A command's value for the page, or the message the page shows.
using ToolAnswer = std::expected<nlohmann::ordered_json, std::string>;

// The outcome of a blocking PDF job: interrupted (the failure's text), failed,
// or a new PDF.
using JobOutcome = std::expected<std::expected<PdfResult, PdfError>, std::string>;

// Logs the outcome; a new PDF joins the made PDFs and the accepted paths and
// makes the pet happy; a failure becomes the user's message.
std::expected<PdfResult, std::string> remember_created_pdf(PdfTools& tools, JobOutcome outcome);

// Builds the PDF of already admitted paths on the blocking pool and remembers it.
asio::awaitable<std::expected<PdfResult, std::string>> combine_inputs(PdfTools& tools,
                                                                      std::vector<std::filesystem::path> paths);

// Takes back a made PDF; the value is the message to show, the error the refusal.
asio::awaitable<std::expected<std::string, std::string>> undo_created_pdf(PdfTools& tools, std::filesystem::path path);

asio::awaitable<ToolAnswer> pdf_combine(PdfTools& tools, std::vector<std::string> paths);
asio::awaitable<ToolAnswer> pdf_extract(PdfTools& tools, std::string path, std::string pages);
asio::awaitable<ToolAnswer> pdf_inspect(PdfTools& tools, std::vector<std::string> paths);
asio::awaitable<ToolAnswer> pdf_pick(PdfTools& tools, std::string what);
asio::awaitable<ToolAnswer> pdf_show(PdfTools& tools, std::string path, bool reveal);
asio::awaitable<ToolAnswer> pdf_undo(PdfTools& tools, std::string path);

// The dialog of `pdf_pick` for a page mode: title, filter and selection.
PickRequest pick_request(std::string_view what);

}  // namespace norvik::pdftools
