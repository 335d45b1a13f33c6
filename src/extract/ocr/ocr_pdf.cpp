#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "core/log.h"
#include "core/unicode_text.h"
#include "extract/extract_error.h"
#include "extract/line_breaks.h"
#include "extract/ocr/ocr.h"
#include "extract/pdf_document.h"
#include "platform/regular_file.h"

namespace norvik::extract {
namespace {

constexpr float kPointsToPixels = 200.0f / 72.0f;  // 200 dpi
constexpr float kMaxRenderSide = 2600.0f;

std::uint32_t round_pixels(float value) {
    return static_cast<std::uint32_t>(std::max(1.0f, std::round(value)));
}

// A page's size in points as it is shown: the crop box, turned by the page's rotation.
std::pair<double, double> shown_size(const poppler::page& page) {
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    const auto orientation = page.orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) return {box.height(), box.width()};
    return {box.width(), box.height()};
}

// Poppler's 32-bit pixels are 0xAARRGGBB words in native order; the engine wants RGBA bytes.
std::expected<OcrImage, OcrError> render_page(const poppler::page& page, const poppler::page_renderer& renderer) {
    const auto [width_pt, height_pt] = shown_size(page);
    const RenderSize size = page_render_size(width_pt, height_pt);
    const poppler::image bitmap = renderer.render_page(&page, size.dpi, size.dpi, 0, 0, static_cast<int>(size.width),
                                                       static_cast<int>(size.height));
    if (!bitmap.is_valid()) return std::unexpected(OcrError::pdf("render non riuscito: immagine vuota"));
    if (bitmap.format() != poppler::image::format_argb32 && bitmap.format() != poppler::image::format_rgb24) {
        return std::unexpected(OcrError::pdf("render non riuscito: formato inatteso"));
    }
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int stride = bitmap.bytes_per_row();
    if (w <= 0 || h <= 0 || stride < w * 4) {
        return std::unexpected(OcrError::invalid_image(image_shape_text(static_cast<std::uint64_t>(std::max(w, 0)),
                                                                        static_cast<std::uint64_t>(std::max(h, 0)), 0)));
    }
    const bool has_alpha = bitmap.format() == poppler::image::format_argb32;
    OcrImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.dpi = static_cast<std::uint32_t>(std::lround(size.dpi));
    image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const char* data = bitmap.const_data();
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, row += 4, out += 4) {
            std::uint32_t word;
            std::memcpy(&word, row, 4);
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
            out[3] = has_alpha ? static_cast<std::uint8_t>(word >> 24) : 255;
        }
    }
    return image;
}

}  // namespace

RenderSize page_render_size(double width_pt, double height_pt) {
    const float w = std::max(1.0f, static_cast<float>(width_pt)) * kPointsToPixels;
    const float h = std::max(1.0f, static_cast<float>(height_pt)) * kPointsToPixels;
    const float scale = std::min(1.0f, kMaxRenderSide / std::max(w, h));
    return {round_pixels(w * scale), round_pixels(h * scale), static_cast<double>(kPointsToPixels * scale) * 72.0};
}

std::expected<OcrPdfText, OcrError> ocr_pdf(const std::filesystem::path& path, const std::vector<OcrLanguage>& languages,
                                            std::uint64_t max_chars, std::uint32_t max_pages,
                                            const OcrPdfOptions& options) {
    if (languages.empty()) return std::unexpected(OcrError::languages_missing({}));
    OcrEngine& engine = options.engine != nullptr ? *options.engine : system_ocr_engine();
    const auto logger = log::get("norvik_lib::extract::ocr");

    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(OcrError::pdf(ExtractError::io_error(file.error()).display()));
    auto doc = open_pdf(*file);
    if (!doc) {
        return std::unexpected(OcrError::pdf(doc.error() == PdfOpenFailure::password ? "protetto da password" : kPdfUnreadable));
    }

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);

    const auto start = std::chrono::steady_clock::now();
    OcrPdfText result;
    std::uint64_t chars = 0;
    std::uint32_t page_number = 0;
    const int page_count = (*doc)->pages();
    for (std::uint32_t index = 0; index < max_pages && static_cast<std::int64_t>(index) < page_count; ++index) {
        std::unique_ptr<poppler::page> page((*doc)->create_page(static_cast<int>(index)));
        if (!page) break;
        if (result.pages >= 1 && std::chrono::steady_clock::now() - start >= options.time_budget) {
            logger->info("OCR: tempo esaurito dopo {} pagine", result.pages);
            break;
        }
        ++page_number;
        const auto image = render_page(*page, renderer);
        const auto text = image ? run_ocr_thread(*image, languages, engine)
                                : std::expected<std::string, OcrError>(std::unexpected(image.error()));
        if (!text) {
            if (!result.text.empty()) {
                logger->warn("OCR pagina {}: {}", page_number, text.error().display());
                break;
            }
            if (text.error().kind == OcrErrorKind::Pdf) {
                return std::unexpected(OcrError::pdf(fmt::format("pagina {}: {}", page_number, text.error().text)));
            }
            return std::unexpected(text.error());
        }
        const std::size_t before = result.text.size();
        if (!result.text.empty()) result.text += '\n';
        append_crlf_as_lf(result.text, *text);
        chars += utf8_length(std::string_view(result.text).substr(before));
        ++result.pages;
        if (chars >= max_chars) break;
    }
    if (chars > max_chars) result.text = std::string(utf8_prefix(result.text, max_chars));
    return result;
}

}  // namespace norvik::extract
