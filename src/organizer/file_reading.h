#pragma once
// What reading one file gives: its classification, or why it has none.
#include <filesystem>
#include <string>
#include <variant>

#include "core/category.h"
#include "llm/classify/analysis.h"
#include "organizer/batch.h"

namespace norvik::organizer {

// What text recognition contributed to a file.
struct OcrNote {
    enum class Kind { none, used, failed };
    Kind kind = Kind::none;
    std::string message;  // failed: why, for the user
};

struct Classified {
    classify::Analysis analysis;
    std::string folder_name;  // the model's proposal
    Category category = Category::altro;
};

// The outcome of reading and classifying one file.
struct Analysed {
    Classified classified;
    OcrNote ocr;
};
struct NotAnalysed {
    ItemStatus status;  // no_text or llm_failed
    OcrNote ocr;
};
struct Unreadable {
    std::string reason;  // for the user
};
struct NoAnswer {
    std::string message;  // the model request's error, without its prefix
    OcrNote ocr;
};
using ReadOutcome = std::variant<Analysed, NotAnalysed, Unreadable, NoAnswer>;

// One file that becomes an item of the batch.
struct FileReading {
    std::filesystem::path source_path;
    std::string original_name;
    std::variant<Classified, ItemStatus> outcome;  // ItemStatus: no_text, llm_failed or duplicate
};

// What the reading knows of a file besides its reading.
struct ReadingExtras {
    std::optional<DuplicateOf> duplicate_of;
    std::string sha256;
    OcrNote ocr;
};

}  // namespace norvik::organizer
