#pragma once
// A picture as one A4 page of a new PDF: a JPEG embedded byte for byte, or a
// PNG laid over white and deflated.
#include <memory>

#include <qpdf/QPDF.hh>

#include "pdftools/jpeg_scan.h"
#include "pdftools/page_layout.h"
#include "pdftools/png_picture.h"
#include "platform/regular_file.h"

namespace norvik::pdftools {

// A /DCTDecode image whose data is the file's bytes, read from the open file
// only when the PDF is written. The colour space comes from the frame header
// (1 gray, 3 RGB, 4 CMYK, inverted after an Adobe block); nothing for any
// other number of components.
std::optional<QPDFObjectHandle> jpeg_image(QPDF& doc, std::shared_ptr<const platform::RegularFile> file,
                                           const JpegFrame& frame);

// A /FlateDecode image of the flattened samples.
QPDFObjectHandle flate_image(QPDF& doc, FlatePicture picture);

// Appends a page of the layout's size that draws `image` as /Im0.
void add_image_page(QPDF& doc, QPDFObjectHandle image, const PageLayout& layout);

}  // namespace norvik::pdftools
