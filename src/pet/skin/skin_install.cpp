#include "pet/skin/skin_install.h"

#include <expected>
#include <system_error>

#include "core/sha256.h"
#include "core/strict_json.h"
#include "core/text_util.h"
#include "pet/loggers.h"
#include "pet/skin/skin_files.h"
#include "platform/regular_file.h"
#include "platform/durable_file.h"

namespace norvik::pet {
namespace fs = std::filesystem;
namespace {


// A set-aside name stays far below the 255 bytes a name may have.
constexpr std::size_t kMostTagChars = 64;
constexpr std::size_t kTagPrefixChars = 47;
constexpr std::size_t kTagDigestChars = 16;

// Same type and same value: the number 2 and the text "2" are two versions,
// and so are 2 and 2.0.
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_json(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !same_json(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

// Steps 3 to 8 of an installation: where the installed copy was set aside
// (none when there was none); the error is the reason it stopped.
std::expected<std::optional<fs::path>, std::string> copy_in(const fs::path& shipped, const fs::path& installed,
                                         const std::optional<nlohmann::json>& installed_version,
                                         const nlohmann::json& shipped_version) {
    std::error_code ec;
    std::optional<fs::path> set_aside;
    if (fs::exists(fs::symlink_status(installed, ec))) {
        const fs::path aside = installed.parent_path() / set_aside_name(installed_version);
        fs::remove_all(aside, ec);  // a failure shows in the rename
        if (fs::rename(installed, aside, ec); ec) return std::unexpected(error_text(ec));
        general_log()->info("skin precedente salvata in {}", aside.string());
        set_aside = aside;
    }
    if (fs::create_directories(installed, ec); ec) return std::unexpected(error_text(ec));
    fs::directory_iterator it(shipped, ec);
    if (ec) return std::unexpected(error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(error_text(ec));
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return std::unexpected(error_text(ec));
        // Plain files only: sub-folders and links stay behind.
        if (!fs::is_regular_file(st) || it->path().filename() == "manifest.json") continue;
        fs::copy_file(it->path(), installed / it->path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected(error_text(ec));
    }
    if (ec) return std::unexpected(error_text(ec));
    // The manifest last: an installation cut short leaves a folder without
    // a version, which the next start installs again.
    fs::copy_file(shipped / "manifest.json", installed / "manifest.json", fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(error_text(ec));
    general_log()->info("skin {} copiata in {}", shipped_version.dump(), installed.string());
    return set_aside;
}

}  // namespace

std::optional<nlohmann::json> skin_manifest_version(const fs::path& folder) {
    auto text = platform::read_whole_file(folder / "manifest.json", kSkinManifestMaxBytes);
    if (!text) return std::nullopt;
    auto manifest = parse_json(*text);
    if (!manifest || !manifest->is_object()) return std::nullopt;
    const auto it = manifest->find("version");
    if (it == manifest->end()) return std::nullopt;
    return std::move(*it);
}

std::string set_aside_name(const std::optional<nlohmann::json>& installed_version) {
    std::string tag;
    if (installed_version) {
        for (char c : installed_version->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) tag += c;
        }
    }
    // Any version must give a name the file system takes; distinct long
    // versions keep distinct names by their digest.
    if (tag.size() > kMostTagChars) {
        Sha256 digest;
        digest.update(tag.data(), tag.size());
        tag = tag.substr(0, kTagPrefixChars) + "-" + digest.hex_digest().substr(0, kTagDigestChars);
    }
    return "skin.bak-" + (tag.empty() ? std::string("vecchia") : tag);
}

namespace {

// Whether the folder's manifest is a regular file past what a skin may
// have: its version cannot be read, yet it is the user's and no sign of an
// old copy.
bool manifest_too_large(const fs::path& folder) {
    auto file = platform::open_regular_file_no_follow(folder / "manifest.json");
    return file && file->size() > kSkinManifestMaxBytes;
}

std::optional<fs::path> install(const fs::path& shipped, const fs::path& installed, bool when_current) {
    const auto shipped_version = skin_manifest_version(shipped);
    if (!shipped_version) {
        general_log()->error("installazione skin: {}", fill("skin mancante in {}", {shipped.string()}));
        return std::nullopt;
    }
    if (!when_current && manifest_too_large(installed)) {
        // Refused when it is read, with a word to the user, not replaced
        // without one.
        general_log()->error("installazione skin: il manifest in {} supera {} KB: la lascio dov'è", installed.string(),
                             kSkinManifestMaxBytes / 1024);
        return std::nullopt;
    }
    const auto installed_version = skin_manifest_version(installed);
    if (!when_current && installed_version && same_json(*installed_version, *shipped_version)) return std::nullopt;
    auto done = copy_in(shipped, installed, installed_version, *shipped_version);
    if (!done) {
        general_log()->error("installazione skin: {}", done.error());
        return std::nullopt;
    }
    return *done;
}

}  // namespace

void install_skin(const fs::path& shipped, const fs::path& installed) { install(shipped, installed, false); }

std::optional<fs::path> replace_with_shipped_skin(const fs::path& shipped, const fs::path& installed) {
    return install(shipped, installed, true);
}

}  // namespace norvik::pet
