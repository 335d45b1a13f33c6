/*
 * Loads a skin from the first of several folders that holds a usable one. The manifest is read and
 * parsed first, then each drawing it lists is read, measured and kept under its name, and the cost
 * of the whole is checked last, once all measures are there. The first fault ends a folder with a
 * reason in two languages, and the next candidate is tried. Separate helpers turn a loaded skin
 * into JSON and read animation lengths from a manifest.
 */
#include "pet/skin/skin_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/language.h"
#include "core/strict_json.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "pet/loggers.h"
#include "pet/skin/skin_as_drawn.h"
#include "pet/skin/svg_cost.h"
#include "platform/regular_file.h"

namespace norvik::pet {
namespace fs = std::filesystem;
namespace {

// Both texts of a pair need the same placeholders in the same order, as one list of pieces fills
// them.
constexpr BiText kNoCostume{"Non trovo il mio costume: reinstalla Norvik.",
                            "I can't find my costume: reinstall Norvik."};
constexpr BiText kNotUtf8{"il testo non è UTF-8 valido", "the text is not valid UTF-8"};
constexpr BiText kNotRegular{"{}: non è un file regolare entro {} KB", "{}: not a regular file within {} KB"};
constexpr BiText kOfFile{"{}: {}", "{}: {}"};
constexpr BiText kBadManifest{"manifest non valido: {}", "invalid manifest: {}"};
constexpr BiText kNoFilesList{"manifest senza \"files\"", "manifest without \"files\""};
constexpr BiText kTooManyFiles{"troppi file nel manifest ({})", "too many files in the manifest ({})"};
constexpr BiText kBadFileName{"nome di file non valido: {}", "invalid file name: {}"};

// "name: reason", as a skin's reasons name the file they are about.
std::unexpected<BiString> skin_file_fault(std::string_view name, const BiPiece& reason) {
    return std::unexpected(fill_both(kOfFile, {name, reason}));
}

std::unexpected<BiString> not_regular(std::string_view name) {
    return std::unexpected(fill_both(kNotRegular, {name, std::to_string(kSkinMaxFileBytes / 1024)}));
}

// Reads the manifest whole or gives the reason it cannot be used. The encoding is checked before
// parsing, so bad bytes are reported as such and not as a JSON fault.
std::expected<nlohmann::json, BiString> read_manifest(const fs::path& folder) {
    constexpr std::string_view kManifest = "manifest";
    auto file = platform::open_regular_file_no_follow(folder / "manifest.json");
    if (!file) return skin_file_fault(kManifest, platform::file_error_in_both(file.error()));
    const BiString too_large = platform::file_error_in_both(platform::too_large_error());
    if (file->size() > kSkinManifestMaxBytes) return skin_file_fault(kManifest, too_large);
    // One byte past the limit is asked for, so a file that grew after its size was read shows up
    // as too large instead of being cut short.
    auto text = file->read_up_to(kSkinManifestMaxBytes + 1);
    if (!text) return skin_file_fault(kManifest, platform::file_error_in_both(text.error()));
    if (text->size() > kSkinManifestMaxBytes) return skin_file_fault(kManifest, too_large);
    if (!is_valid_utf8(*text)) return skin_file_fault(kManifest, kNotUtf8);
    auto manifest = parse_json(*text);
    if (!manifest) return std::unexpected(fill_both(kBadManifest, {json_fault_in_both(manifest.error())}));
    return std::move(*manifest);
}

// `name` is joined to the folder as it is, so it must have passed plain_svg_name first.
std::expected<std::string, BiString> read_svg(const fs::path& folder, const std::string& name) {
    auto file = platform::open_regular_file_no_follow(folder / name);
    if (!file) {
        // A link, folder, FIFO or device in the name's place is not the
        // skin's own file.
        if (file.error() == std::errc::too_many_symbolic_link_levels || file.error() == platform::not_a_file_error()) {
            return not_regular(name);
        }
        return skin_file_fault(name, platform::file_error_in_both(file.error()));
    }
    if (file->size() > kSkinMaxFileBytes) return not_regular(name);
    auto text = file->read_up_to(kSkinMaxFileBytes + 1);
    if (!text) return skin_file_fault(name, platform::file_error_in_both(text.error()));
    if (text->size() > kSkinMaxFileBytes) return not_regular(name);
    if (!is_valid_utf8(*text)) return skin_file_fault(name, kNotUtf8);
    return std::move(*text);
}

// ASCII only, whatever the locale. Dots, slashes and backslashes are not among them, so a stem
// made of these characters cannot form a path.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The case of the letters is ignored, so "hat.SVG" passes too.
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

// ".svg" fails for its empty stem and "a.b.svg" for the dot inside it.
bool plain_svg_name(std::string_view name) {
    if (!ends_with_svg(name)) return false;
    const std::string_view stem = name.substr(0, name.size() - 4);
    return !stem.empty() && stem.size() <= kSkinMostStemChars && std::all_of(stem.begin(), stem.end(), is_name_char);
}

std::expected<LoadedSkin, BiString> read_skin_folder(const fs::path& folder) {
    auto manifest = read_manifest(folder);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    // The order matters: the index operator on this non-const object would insert a missing
    // "files" as null, so its presence is tested first.
    if (!manifest->is_object() || !manifest->contains("files") || !(*manifest)["files"].is_array()) {
        return std::unexpected(BiString::of(kNoFilesList));
    }
    const auto& list = (*manifest)["files"];
    if (list.size() > kSkinMaxFiles) {
        return std::unexpected(fill_both(kTooManyFiles, {std::to_string(list.size())}));
    }
    LoadedSkin skin;
    std::map<std::string, MeasuredDrawing> measured;
    std::size_t bytes = 0;
    for (const auto& entry : list) {
        if (!entry.is_string() || !plain_svg_name(entry.get_ref<const std::string&>())) {
            return std::unexpected(fill_both(kBadFileName, {error_excerpt(entry.dump())}));
        }
        const std::string& name = entry.get_ref<const std::string&>();
        auto text = read_svg(folder, name);
        if (!text) return std::unexpected(std::move(text.error()));
        const auto cost = measure_svg(*text);
        if (!cost) return skin_file_fault(name, cost.error());
        // A name listed twice is drawn from one text.
        if (!skin.files.contains(name)) bytes += text->size();
        measured[name] = {*cost, text->size()};
        skin.files[name] = std::move(*text);
    }
    // What the page receives, and what it draws at once.
    SkinCost total = skin_cost_as_drawn(*manifest, measured);
    // The larger of two loads counts: a drawing named by many parts weighs more when drawn than
    // when sent, while a listed file that nothing in the manifest shows is only sent.
    total.bytes = std::max(total.bytes, bytes);
    if (auto fits = check_skin_cost(total); !fits) return std::unexpected(fits.error());
    // `list` refers into this manifest, so the move comes after its last use.
    skin.manifest = std::move(*manifest);
    skin.folder = folder;
    return skin;
}

// The order of the candidates is their priority. Folders refused before the one that loads travel
// with it in passed_over; when none loads, their reasons are only in the log and the caller gets
// one general message.
std::expected<LoadedSkin, std::string> read_skin_files(std::span<const fs::path> candidates) {
    std::vector<RefusedSkin> refused;
    for (const auto& folder : candidates) {
        auto skin = read_skin_folder(folder);
        if (skin) {
            commands_log()->info("skin caricata da {}", folder.string());
            skin->passed_over = std::move(refused);
            return std::move(*skin);
        }
        commands_log()->error("skin in {}: {}", folder.string(), skin.error().it);
        refused.push_back({folder, std::move(skin.error())});
    }
    return std::unexpected(std::string(kNoCostume.pick()));
}

// Entries that cannot be used are left out without a report, so a caller must expect an animation
// to be missing from the table.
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
        // The range is settled before rounding, since llround gives no dependable result for NaN
        // or values too large. 60000 itself passes and 60001 does not.
        if (!std::isfinite(ms) || ms <= 0.0 || ms > 60000.0) continue;
        const auto anim = parse_anim(name);
        if (!anim) continue;
        table[*anim] = static_cast<std::uint64_t>(std::llround(ms));
    }
    return table;
}

}  // namespace norvik::pet
