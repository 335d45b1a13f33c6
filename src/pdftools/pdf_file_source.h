#pragma once
// qpdf's reading of an input PDF from an opened regular file. The parser
// seeks back and forth between objects; qpdf's own file source pays a seek
// and a refill of a small stdio buffer at each jump, this one reads with
// pread into a block it keeps, so jumps within a block cost no system call.
#include <memory>
#include <string>

#include <qpdf/InputSource.hh>

#include "platform/regular_file.h"

namespace norvik::pdftools {

// `name` is what qpdf's messages call the file.
std::shared_ptr<InputSource> pdf_file_source(platform::RegularFile file, std::string name);

}  // namespace norvik::pdftools
