#pragma once
// The text recognition engine behind the OCR: what it has installed and one
// recognition. The program uses Tesseract; tests put their own engine in its place.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/ocr/ocr_types.h"

namespace norvik::extract {

// A recogniser with its language loaded, kept for several images on the thread
// that opened it: loading a language costs about as much as reading a page.
class OcrReader {
public:
    virtual ~OcrReader() = default;
    // As OcrEngine::recognize_rgb, in the reader's language.
    virtual std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t dpi) = 0;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;

    // Language tags of the installed recognisers ("it", "en", ...), or why none can be listed.
    virtual std::expected<std::vector<std::string>, std::string> installed_languages() = 0;

    // Recognises an opaque RGB image (3 bytes a pixel, no padding) in the language of
    // `tag`; the lines of text joined by LF. Runs on the OCR thread.
    virtual std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t dpi, std::string_view tag) = 0;

    // A reader of `tag` for the calling thread, or why it cannot be had. By default
    // each image goes to recognize_rgb; engines with costly loading keep it here.
    virtual std::expected<std::unique_ptr<OcrReader>, std::string> open_reader(std::string_view tag);

    // The longest side the engine is given; larger images are scaled down first.
    virtual std::uint32_t max_image_dimension() const { return 2600; }

    // The engine's name in log lines.
    virtual std::string_view name() const = 0;
};

// Tesseract with the system's language data.
OcrEngine& system_ocr_engine();

}  // namespace norvik::extract
