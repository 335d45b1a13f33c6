// Tesseract as the system's text recognition. The language data are the system's
// packages (tesseract-ocr-ita, tesseract-ocr-eng); TESSDATA_PREFIX may point elsewhere.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "extract/ocr/ocr_engine.h"

namespace norvik::extract {
namespace {

namespace fs = std::filesystem;

// Tesseract's data names beside the language tags the rest of the program speaks.
struct LanguageName {
    std::string_view tag;
    std::string_view tesseract;
};
constexpr LanguageName kLanguageNames[] = {{"it", "ita"}, {"en", "eng"}};

std::string tag_of(std::string_view tesseract_name) {
    for (const auto& n : kLanguageNames) {
        if (n.tesseract == tesseract_name) return std::string(n.tag);
    }
    return std::string(tesseract_name);
}

std::optional<std::string_view> tesseract_name_of(std::string_view tag) {
    for (const auto& n : kLanguageNames) {
        if (n.tag == tag) return n.tesseract;
    }
    return std::nullopt;
}

std::optional<fs::path> tessdata_dir() {
    std::error_code ec;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        if (fs::is_directory(prefix, ec)) return fs::path(prefix);
        return std::nullopt;
    }
    for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                            "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
        if (fs::is_directory(dir, ec)) return fs::path(dir);
    }
    return std::nullopt;
}

// Leptonica's messages would go to stderr.
void quiet_leptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// Tesseract's OpenMP teams busy-wait on every core and, measured here, make a page
// slower, not faster, the more so on a busy machine: a recognition runs on its own
// thread alone. The setting belongs to the calling thread, so every OCR thread makes it.
void single_threaded_here() { omp_set_max_active_levels(0); }

// One loaded language, read page after page: Tesseract's loading costs about
// half a second of processor time, as much as a plain page.
class TesseractReader final : public OcrReader {
public:
    static std::expected<std::unique_ptr<OcrReader>, std::string> open(std::string_view tag) {
        quiet_leptonica();
        single_threaded_here();
        const auto dir = tessdata_dir();
        const auto lang = tesseract_name_of(tag);
        if (!dir || !lang) return std::unexpected("lingua " + std::string(tag) + " non disponibile");
        auto reader = std::make_unique<TesseractReader>();
        if (reader->api_.Init(dir->c_str(), std::string(*lang).c_str(), tesseract::OEM_DEFAULT) != 0) {
            return std::unexpected("avvio del motore non riuscito per " + std::string(*lang));
        }
        reader->api_.SetVariable("debug_file", "/dev/null");
        reader->api_.SetPageSegMode(tesseract::PSM_AUTO);
        return reader;
    }

    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t dpi) override {
        single_threaded_here();
        // The last page's image and results go, and what the classifier learnt
        // from it, so each page reads as with a fresh engine; the language stays loaded.
        struct ClearAfter {
            tesseract::TessBaseAPI& api;
            ~ClearAfter() {
                api.Clear();
                api.ClearAdaptiveClassifier();
            }
        } clear_after{api_};
        api_.SetImage(rgb.data(), static_cast<int>(width), static_cast<int>(height), 3, static_cast<int>(width) * 3);
        if (dpi > 0) api_.SetSourceResolution(static_cast<int>(dpi));
        if (api_.Recognize(nullptr) != 0) return std::unexpected(std::string("riconoscimento non riuscito"));

        std::string text;
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return text;
        bool first = true;
        do {
            std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            std::string_view view = line ? std::string_view(line.get()) : std::string_view();
            while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
            if (!first) text += '\n';
            text.append(view);
            first = false;
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return text;
    }

private:
    tesseract::TessBaseAPI api_;
};

class TesseractEngine final : public OcrEngine {
public:
    std::expected<std::vector<std::string>, std::string> installed_languages() override {
        const auto dir = tessdata_dir();
        if (!dir) return std::unexpected(std::string("cartella tessdata non trovata"));
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() == ".traineddata") names.push_back(p.stem().string());
        }
        if (ec) return std::unexpected(ec.message());
        std::sort(names.begin(), names.end());
        std::vector<std::string> tags;
        tags.reserve(names.size());
        for (const auto& n : names) tags.push_back(tag_of(n));
        return tags;
    }

    std::expected<std::unique_ptr<OcrReader>, std::string> open_reader(std::string_view tag) override {
        return TesseractReader::open(tag);
    }

    std::expected<std::string, std::string> recognize_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t dpi,
                                                          std::string_view tag) override {
        auto reader = TesseractReader::open(tag);
        if (!reader) return std::unexpected(reader.error());
        return (*reader)->recognize_rgb(rgb, width, height, dpi);
    }

    std::string_view name() const override { return "Tesseract"; }
};

}  // namespace

OcrEngine& system_ocr_engine() {
    static TesseractEngine engine;
    return engine;
}

}  // namespace norvik::extract
