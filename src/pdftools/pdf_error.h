#pragma once
// The error of every PDF tool operation, and its text for the user.
#include <string>
#include <utility>

#include "core/io_error.h"

namespace norvik::pdftools {

struct PdfError {
    enum class Kind {
        Protected,  // the PDF needs a password; text: the file's display name
        Corrupt,    // not readable as a PDF; text: the display name
        Missing,    // the file does not exist; text: the display name
        Pages,      // the requested pages; text: a finished message
        Nothing,    // a limit, or nothing usable left; text: a finished message
        Write,      // the new PDF cannot be written; text: the system's error
        Engine,     // the PDF library failed; text: for the log only
    };
    Kind kind;
    std::string text;

    static PdfError protected_file(std::string name) { return {Kind::Protected, std::move(name)}; }
    static PdfError corrupt(std::string name) { return {Kind::Corrupt, std::move(name)}; }
    static PdfError missing(std::string name) { return {Kind::Missing, std::move(name)}; }
    static PdfError pages(std::string message) { return {Kind::Pages, std::move(message)}; }
    static PdfError nothing(std::string message) { return {Kind::Nothing, std::move(message)}; }
    static PdfError write(const IoError& error) { return {Kind::Write, error.message}; }
    static PdfError engine(std::string description) { return {Kind::Engine, std::move(description)}; }
};

// What the user reads, in the UI language of the moment.
std::string pdf_error_text(const PdfError& error);

// The variant and its payload, for log lines: Protected("a.pdf").
std::string debug_form(const PdfError& error);

}  // namespace norvik::pdftools
