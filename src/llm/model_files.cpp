/*
 * Turns the configured model name into a path inside the models folder and decides whether that
 * model can be used. The path, presence and readiness checks all go through model_file_name, so a
 * name that is not one plain component is replaced before it is joined to the folder. Nothing is
 * cached: a presence check looks at the disk again, and its answer can change between two calls.
 */
#include "llm/model_files.h"

#include <string_view>
#include <vector>

#include "core/language.h"
#include "core/log.h"

namespace norvik {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A single plain name, or nothing when the text names more than that.
std::optional<std::string_view> single_plain_name(std::string_view text) {
    // Checked on the raw text, because the split below drops empty parts: "/model.gguf" would
    // otherwise come out as the plain name "model.gguf".
    if (text.empty() || is_separator(text.front())) return std::nullopt;  // empty, rooted or UNC
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return std::nullopt;  // drive prefix
    }
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end])) ++end;
        // Empty parts are skipped, so "model.gguf/" passes as "model.gguf", while "a/b" and "../b"
        // yield two parts and are refused.
        if (end > pos) parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (parts.size() != 1 || parts[0] == "." || parts[0] == "..") return std::nullopt;
    return parts[0];
}

}  // namespace

std::string model_file_name(const ModelConfig& model) {
    if (const auto name = single_plain_name(model.file_name)) return std::string(*name);
    log::get("norvik_lib::llm::download")
        ->warn("nome del modello non valido in config.json ({}): uso quello di default", model.file_name);
    return std::string(kSmallModel.file_name);
}

fs::path model_path(const ModelConfig& model, const fs::path& models_dir) {
    return models_dir / model_file_name(model);
}

bool model_file_present(const ModelConfig& model, const fs::path& models_dir) {
    std::error_code ec;
    const fs::path path = model_path(model, models_dir);
    // Not a link either: the server is started on a regular file only.
    const auto st = fs::symlink_status(path, ec);
    // A missing file does not have a regular file's status, so absence and errors both end here as
    // false.
    if (ec || !fs::is_regular_file(st)) return false;
    const auto size = fs::file_size(path, ec);
    // The size alone is compared, not the content; a file shorter than configured, such as an
    // unfinished one, counts as absent.
    return !ec && size == model.size;
}

bool catalogue_model_present(const fs::path& models_dir, const ModelInfo& info) {
    return model_file_present(model_config_from_catalogue(info), models_dir);
}

bool memory_allows_model(std::uint64_t total_ram, bool allow_low_ram) {
    return total_ram == 0 || total_ram >= kMinTotalRam || allow_low_ram;
}

bool model_ready(const ModelConfig& model, const fs::path& models_dir, std::uint64_t total_ram, bool allow_low_ram) {
    return memory_allows_model(total_ram, allow_low_ram) && model_file_present(model, models_dir);
}

// Meant for a caller that already found the model not ready: with the memory test passed, the file
// is the only cause left.
std::string model_unavailable_message(std::uint64_t total_ram, bool allow_low_ram) {
    if (memory_allows_model(total_ram, allow_low_ram)) {
        return std::string(pick("Il modello linguistico non è ancora pronto: download in corso.",
                                "The language model isn't ready yet: download in progress."));
    }
    return std::string(pick("Memoria insufficiente per il modello linguistico: vedi Impostazioni, Modello.",
                            "Not enough memory for the language model: see Settings, Model."));
}

}  // namespace norvik
