#include "pet/skin/skin_files.h"

#include <cerrno>
#include <cmath>

#include "core/language.h"
#include "core/text_util.h"
#include "pet/loggers.h"
#include "platform/regular_file.h"

namespace norvik::pet {
namespace fs = std::filesystem;
namespace {

constexpr BiText kNoCostume{"Non trovo il mio costume: reinstalla Norvik.",
                            "I can't find my costume: reinstall Norvik."};
// No real manifest comes near these; they keep a hostile one from taking
// the memory or the stack of the program that writes it out again.
constexpr std::size_t kManifestMaxBytes = 4 * 1024 * 1024;
constexpr int kManifestMaxDepth = 128;
constexpr std::string_view kNotUtf8 = "il testo non è UTF-8 valido";

std::string not_regular(std::string_view name) {
    return fill("{}: non è un file regolare entro {} KB", {name, std::to_string(kSkinMaxFileBytes / 1024)});
}

// The deepest nesting of arrays and objects in a JSON text, strings skipped.
int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::expected<nlohmann::json, std::string> read_manifest(const fs::path& folder) {
    auto file = platform::open_regular_file_no_follow(folder / "manifest.json");
    if (!file) return std::unexpected("manifest: " + file.error().message());
    if (file->size() > kManifestMaxBytes) return std::unexpected("manifest: " + platform::too_large_error().message());
    auto text = file->read_up_to(kManifestMaxBytes + 1);
    if (!text) return std::unexpected("manifest: " + text.error().message());
    if (text->size() > kManifestMaxBytes) return std::unexpected("manifest: " + platform::too_large_error().message());
    if (!is_valid_utf8(*text)) return std::unexpected("manifest: " + std::string(kNotUtf8));
    if (nesting_depth(*text) > kManifestMaxDepth) return std::unexpected(std::string("manifest non valido: troppi livelli"));
    try {
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected("manifest non valido: " + std::string(e.what()));
    }
}

std::expected<std::string, std::string> read_svg(const fs::path& folder, const std::string& name) {
    auto file = platform::open_regular_file_no_follow(folder / name);
    if (!file) {
        // A link, folder, FIFO or device in the name's place is not the
        // skin's own file.
        if (file.error() == std::errc::too_many_symbolic_link_levels || file.error() == platform::not_a_file_error()) {
            return std::unexpected(not_regular(name));
        }
        return std::unexpected(name + ": " + file.error().message());
    }
    if (file->size() > kSkinMaxFileBytes) return std::unexpected(not_regular(name));
    auto text = file->read_up_to(kSkinMaxFileBytes + 1);
    if (!text) return std::unexpected(name + ": " + text.error().message());
    if (text->size() > kSkinMaxFileBytes) return std::unexpected(not_regular(name));
    if (!is_valid_utf8(*text)) return std::unexpected(name + ": " + std::string(kNotUtf8));
    return std::move(*text);
}

bool ends_with_svg(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == 's' && lower(tail[2]) == 'v' && lower(tail[3]) == 'g';
}

}  // namespace

nlohmann::json to_json(const LoadedSkin& skin) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [name, text] : skin.files) files[name] = text;
    return {{"manifest", skin.manifest}, {"files", std::move(files)}};
}

bool plain_svg_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    return !drive && ends_with_svg(name);
}

std::expected<LoadedSkin, std::string> read_skin_folder(const fs::path& folder) {
    auto manifest = read_manifest(folder);
    if (!manifest) return std::unexpected(manifest.error());
    if (!manifest->is_object() || !manifest->contains("files") || !(*manifest)["files"].is_array()) {
        return std::unexpected(std::string("manifest senza \"files\""));
    }
    const auto& list = (*manifest)["files"];
    if (list.size() > kSkinMaxFiles) {
        return std::unexpected(fill("troppi file nel manifest ({})", {std::to_string(list.size())}));
    }
    LoadedSkin skin;
    for (const auto& entry : list) {
        if (!entry.is_string() || !plain_svg_name(entry.get_ref<const std::string&>())) {
            return std::unexpected("nome di file non valido: " + entry.dump());
        }
        const std::string& name = entry.get_ref<const std::string&>();
        auto text = read_svg(folder, name);
        if (!text) return std::unexpected(text.error());
        skin.files[name] = std::move(*text);
    }
    skin.manifest = std::move(*manifest);
    return skin;
}

std::expected<LoadedSkin, std::string> read_skin_files(std::span<const fs::path> candidates) {
    for (const auto& folder : candidates) {
        auto skin = read_skin_folder(folder);
        if (skin) {
            commands_log()->info("skin caricata da {}", folder.string());
            return skin;
        }
        commands_log()->error("skin in {}: {}", folder.string(), skin.error());
    }
    return std::unexpected(std::string(kNoCostume.pick()));
}

std::map<PetAnim, std::uint64_t> one_shot_lengths(const nlohmann::json& manifest) {
    std::map<PetAnim, std::uint64_t> table;
    if (!manifest.is_object()) return table;
    const auto it = manifest.find("animations");
    if (it == manifest.end() || !it->is_object()) return table;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_object()) continue;
        const auto d = value.find("duration");
        if (d == value.end() || !d->is_number()) continue;
        const double ms = d->get<double>();
        if (!std::isfinite(ms) || ms <= 0.0 || ms > 60000.0) continue;
        const auto anim = parse_anim(name);
        if (!anim) continue;
        table[*anim] = static_cast<std::uint64_t>(std::llround(ms));
    }
    return table;
}

}  // namespace norvik::pet
