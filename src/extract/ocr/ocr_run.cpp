#include <algorithm>

#include "extract/ocr/image_prep.h"
#include "extract/ocr/ocr.h"
#include "platform/named_thread.h"

namespace norvik::extract {

std::expected<std::string, std::string> ocr_recognize(OcrEngine& engine, const OcrImage& image, std::string_view tag) {
    const OcrImage fitted = fit_image(image, engine.max_image_dimension());
    return engine.recognize_rgb(opaque_rgb(fitted), fitted.width, fitted.height, fitted.dpi, tag);
}

std::expected<std::string, OcrError> run_ocr_thread(const OcrImage& image, const std::vector<OcrLanguage>& languages,
                                                    OcrEngine& engine) {
    if (!image.valid()) return std::unexpected(OcrError::invalid_image(image_shape_text(image.width, image.height, image.pixels.size())));
    const auto probe = ocr_probe(engine);
    if (probe.empty()) return std::unexpected(OcrError::engine_unavailable());
    std::string tag;
    for (const OcrLanguage lang : languages) {
        const auto entry = std::find_if(probe.begin(), probe.end(), [&](const OcrProbeEntry& e) { return e.language == lang; });
        if (entry != probe.end()) {
            tag = entry->tag;
            break;
        }
    }
    if (tag.empty()) return std::unexpected(OcrError::languages_missing(languages));

    std::expected<std::string, std::string> recognized = std::unexpected(std::string());
    const auto ended = platform::run_on_named_thread("norvik-ocr", kOcrThreadStack,
                                                     [&] { recognized = ocr_recognize(engine, image, tag); });
    if (!ended) return std::unexpected(OcrError::failed("thread OCR: " + ended.error().message()));
    if (*ended == platform::ThreadEnd::aborted) return std::unexpected(OcrError::failed("thread OCR interrotto"));
    if (!recognized) {
        return std::unexpected(OcrError::failed(std::string(engine.name()) + " (" + tag + "): " + recognized.error()));
    }
    return std::move(*recognized);
}

}  // namespace norvik::extract
