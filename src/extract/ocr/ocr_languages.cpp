/*
 * Turns language tags into the two supported languages and matches what the engine has installed
 * against what is wanted. Installed and configured tags both go through ocr_language_code, so
 * regional variants of either compare equal. ocr_tag builds on ocr_probe to choose the tag a
 * recognition runs with.
 */
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "extract/ocr/ocr.h"

namespace norvik::extract {

std::optional<OcrLanguage> ocr_language_code(std::string_view tag) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!tag.empty() && blank(tag.front())) tag.remove_prefix(1);
    while (!tag.empty() && blank(tag.back())) tag.remove_suffix(1);
    // Without a separator the search gives npos and substr keeps the whole tag. " EN_us " is
    // trimmed to "EN_us", cut to "EN" and lowered to "en".
    const std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
    if (primary.size() != 2) return std::nullopt;
    std::string code(primary);
    for (char& c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (code == "it") return OcrLanguage::It;
    if (code == "en") return OcrLanguage::En;
    return std::nullopt;
}

std::vector<OcrProbeEntry> ocr_probe(OcrEngine& engine) {
    const auto logger = log::get("norvik_lib::extract::ocr");
    std::vector<std::string> tags;
    // A failed listing is only logged and leaves the list empty; ocr_tag then reports the engine
    // as unavailable.
    if (auto installed = engine.installed_languages()) {
        tags = std::move(*installed);
    } else {
        logger->warn("{} non disponibile: {}", engine.name(), installed.error());
    }
    logger->debug("OCR {}: lingue {}", engine.name(), fmt::format("{}", tags));
    std::vector<OcrProbeEntry> found;
    for (const OcrLanguage lang : {OcrLanguage::It, OcrLanguage::En}) {
        // The engine's own spelling is kept, because it is handed back to the engine later. With
        // "en-US" before "en-GB", "en-US" is taken.
        const auto match = std::find_if(tags.begin(), tags.end(), [&](const std::string& t) { return ocr_language_code(t) == lang; });
        if (match != tags.end()) found.push_back({lang, *match});
    }
    return found;
}

std::vector<OcrLanguage> ocr_available_languages(OcrEngine& engine) {
    std::vector<OcrLanguage> langs;
    for (const auto& entry : ocr_probe(engine)) langs.push_back(entry.language);
    return langs;
}

std::vector<OcrLanguage> ocr_supported_languages(const std::vector<std::string>& configured,
                                                 const std::vector<OcrLanguage>& available) {
    std::vector<OcrLanguage> wanted;
    // Only an empty list gets the default. Configured tags that are all unrecognised give an empty
    // result.
    if (configured.empty()) {
        wanted = {OcrLanguage::It, OcrLanguage::En};
    } else {
        for (const auto& tag : configured) {
            if (const auto code = ocr_language_code(tag)) wanted.push_back(*code);
        }
    }
    std::vector<OcrLanguage> result;
    for (const OcrLanguage lang : wanted) {
        const bool installed = std::find(available.begin(), available.end(), lang) != available.end();
        // Duplicates are dropped after the first: "en-GB", "de", "en", "it" with both installed
        // gives En, It.
        const bool listed = std::find(result.begin(), result.end(), lang) != result.end();
        if (installed && !listed) result.push_back(lang);
    }
    return result;
}

}  // namespace norvik::extract
