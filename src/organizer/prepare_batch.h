#pragma once
// From the handed-over paths to the one pending batch in the preview window:
// repeated and unsupported files set aside, the model checked, the main
// folder found, the files read and classified, the destination computed,
// move or copy decided, the batch stored, the preview opened beside the pet
// and one summary line said. Every outcome reaches the user through the pet.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/category.h"
#include "extract/ocr/ocr.h"
#include "organizer/destinations/destination.h"
#include "organizer/tidy_start.h"

namespace norvik::organizer {

class TidyContext;

// The task begin_tidy_up starts: prepare_batch, then the end of the reading.
asio::awaitable<void> tidy_up_task(std::shared_ptr<TidyContext> ctx, ReadingGuard guard,
                                   std::vector<std::filesystem::path> paths);

asio::awaitable<void> prepare_batch(TidyContext& ctx, std::vector<std::filesystem::path> paths);

// The configured OCR languages that the installed recognisers serve; none
// when OCR is off.
asio::awaitable<std::vector<extract::OcrLanguage>> usable_ocr_languages(TidyContext& ctx, const Config& settings);

// The destination of a batch with today's date, resolved on the blocking pool.
asio::awaitable<std::expected<ResolvedDestination, std::string>> batch_destination(
    TidyContext& ctx, Category category, std::string folder_name, std::optional<std::string> reference_date,
    std::shared_ptr<ProbeSession> probes = nullptr);

}  // namespace norvik::organizer
