#pragma once
// The skin that ships with the program is installed into the data folder at
// every start when its version differs from the installed one; the previous
// copy is kept beside it under "skin.bak-" and its version. A user who edits
// the installed skin keeps the edits until a skin of another version ships.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace norvik::pet {

// The "version" member of the folder's manifest.json; none when the file is
// missing, unreadable, not a JSON object (or nested too deep) or has no such
// member.
std::optional<nlohmann::json> skin_manifest_version(const std::filesystem::path& folder);

// "skin.bak-" and the installed version's compact JSON text with everything
// but ASCII letters and digits removed ("vecchia" when nothing is left). A
// text longer than 64 characters keeps its first 47, "-" and 16 hex digits
// of its SHA-256.
std::string set_aside_name(const std::optional<nlohmann::json>& installed_version);

// Brings `installed` up to date from `shipped`; only logs, never stops the
// start. An installed manifest past the bound a manifest may have is the
// user's, not an old copy: it stays, and reading the skin refuses it.
void install_skin(const std::filesystem::path& shipped, const std::filesystem::path& installed);

// Sets the installed skin aside as an installation does, whatever its
// version, and copies the shipped one in its place; where the installed
// skin went, none when it stayed (a failure is logged).
std::optional<std::filesystem::path> replace_with_shipped_skin(const std::filesystem::path& shipped, const std::filesystem::path& installed);

}  // namespace norvik::pet
