#pragma once
// The reading loop of a tidy-up: the files one at a time, each with a
// progress line, its digest, the check for copies within the drop and in the
// archive, and its reading raced against the stop signal. After two files in
// a row without an answer the model is no longer asked; when no file that
// went to the model got an answer, the reading fails.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "llm/llm_error.h"
#include "organizer/analyze_file.h"
#include "organizer/archived_copies.h"
#include "organizer/batch.h"

namespace norvik {
class StopSignal;
}

namespace norvik::organizer {

class TidyContext;

struct ReadingContext {
    TidyContext& tidy;
    std::vector<extract::OcrLanguage> ocr_languages;
    ExtractLimits limits;
    std::filesystem::path main_folder;
    ArchiveLookup archive_lookup;  // empty: the archive is off
    StopSignal* stop = nullptr;    // none: the reading cannot be stopped
};

// Called with the file's position from 0, the number of files, its display
// name and the share of that file read so far: 0 when the file begins, then
// again every beat while it is read (the share grows with the time spent on
// it and never reaches 1).
using ReadingProgress = std::function<void(std::size_t, std::size_t, const std::string&, float)>;

// The last component of the path as text, or the whole path without one.
std::string file_display_name(const std::filesystem::path& path);

asio::awaitable<std::expected<PendingBatch, LlmError>> read_batch_files(std::vector<FileProblem> rejected,
                                                                       std::vector<std::filesystem::path> files,
                                                                       ReadingContext& context,
                                                                       ReadingProgress progress,
                                                                       std::uint64_t batch_id);

// The progress line in the bubble: "Leggo {} ({}/{})…" with its bar. After
// the reading's first line, a line never covers a newer message (a question,
// a chat answer): it comes back once that message has gone.
ReadingProgress reading_progress(TidyContext& tidy);

// "Impossibile aprire il file: ..." in the UI language.
std::string cannot_open_reason();

}  // namespace norvik::organizer
