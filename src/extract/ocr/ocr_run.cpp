/*
 * Carries out a recognition: picks an installed language, opens a reader for it, prepares the
 * image and passes the pixels to the engine. ocr_read_page is the shared core, called by
 * run_ocr_thread for a single image and by the threads of PageReaders for PDF pages. Failures come
 * back as OcrError values, with the engine's own messages wrapped by engine_failure.
 */
#include <algorithm>
#include <optional>

#include "extract/ocr/image_prep.h"
#include "extract/ocr/ocr.h"
#include "platform/named_thread.h"

namespace norvik::extract {
namespace {

// The default reader: every image straight to the engine.
class EngineReader final : public OcrReader {
public:
    // The tag is copied because a view could end before the reader does; the engine is only
    // referenced and must outlive it.
    EngineReader(OcrEngine& engine, std::string_view tag) : engine_(engine), tag_(tag) {}

    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t dpi) override {
        return engine_.recognize_rgb(rgb, width, height, dpi, tag_);
    }

private:
    OcrEngine& engine_;
    std::string tag_;
};

OcrError engine_failure(const OcrEngine& engine, std::string_view tag, std::string_view why) {
    return OcrError::failed(std::string(engine.name()) + " (" + std::string(tag) + "): " + std::string(why));
}

std::optional<OcrError> image_fault(const OcrImage& image) {
    if (image.valid()) return std::nullopt;
    return OcrError::invalid_image(image_shape_text(image.width, image.height, image.pixels.size()));
}

}  // namespace

std::expected<std::unique_ptr<OcrReader>, std::string> OcrEngine::open_reader(std::string_view tag) {
    return std::make_unique<EngineReader>(*this, tag);
}

std::expected<std::string, OcrError> ocr_tag(OcrEngine& engine, const std::vector<OcrLanguage>& languages) {
    const auto probe = ocr_probe(engine);
    // An empty probe means no usable recogniser at all, which is told apart from recognisers that
    // exist but not for the requested languages.
    if (probe.empty()) return std::unexpected(OcrError::engine_unavailable());
    // The caller's order decides, not the probe's: {En, It} with both installed gives the English
    // tag.
    for (const OcrLanguage lang : languages) {
        const auto entry = std::find_if(probe.begin(), probe.end(), [&](const OcrProbeEntry& e) { return e.language == lang; });
        if (entry != probe.end()) return entry->tag;
    }
    return std::unexpected(OcrError::languages_missing(languages));
}

std::expected<std::string, OcrError> ocr_read_page(OcrPageReader& page_reader, const OcrImage& image) {
    if (const auto fault = image_fault(image)) return std::unexpected(*fault);
    try {
        // The reader stays in page_reader for the following pages. When opening fails it remains
        // null, so the next call tries again.
        if (!page_reader.reader) {
            auto opened = page_reader.engine.open_reader(page_reader.tag);
            if (!opened) return std::unexpected(engine_failure(page_reader.engine, page_reader.tag, opened.error()));
            page_reader.reader = std::move(*opened);
        }
        const OcrImage fitted = fit_image(image, page_reader.engine.max_image_dimension());
        // The size and dpi must be those of the fitted image, since the RGB buffer is made from
        // it.
        auto text = page_reader.reader->recognize_rgb(opaque_rgb(fitted), fitted.width, fitted.height, fitted.dpi);
        if (!text) return std::unexpected(engine_failure(page_reader.engine, page_reader.tag, text.error()));
        return std::move(*text);
    } catch (...) {
        return std::unexpected(OcrError::failed("thread OCR interrotto"));
    }
}

std::expected<std::string, OcrError> run_ocr_thread(const OcrImage& image, const std::vector<OcrLanguage>& languages,
                                                    OcrEngine& engine) {
    // Checked before the probe, so an invalid image is refused without asking the engine for its
    // languages.
    if (const auto fault = image_fault(image)) return std::unexpected(*fault);
    const auto tag = ocr_tag(engine, languages);
    if (!tag) return std::unexpected(tag.error());

    OcrPageReader page_reader{engine, *tag};
    // This error stands unless the thread's function assigns a result. The lambda may capture
    // locals by reference because the call waits for the thread.
    std::expected<std::string, OcrError> recognized = std::unexpected(OcrError::failed("thread OCR interrotto"));
    const auto ended = platform::run_on_named_thread("norvik-ocr", kOcrThreadStack,
                                                     [&] { recognized = ocr_read_page(page_reader, image); });
    if (!ended) return std::unexpected(OcrError::failed("thread OCR: " + ended.error().message()));
    return recognized;
}

}  // namespace norvik::extract
