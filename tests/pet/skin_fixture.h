#pragma once
// Skin folders and drawings the skin tests build on disk.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "pet/skin/skin_files.h"
#include "support/temp_dir.h"

namespace norvik::test {

inline const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"/>)";

// A skin folder listing `files` (each written with kSvg unless told otherwise).
inline void make_skin(const std::filesystem::path& folder, const nlohmann::json& manifest, bool write_files = true) {
    write_file(folder / "manifest.json", manifest.dump());
    if (!write_files) return;
    for (const auto& f : manifest.value("files", nlohmann::json::array())) {
        if (f.is_string() && pet::plain_svg_name(f.get<std::string>())) write_file(folder / f.get<std::string>(), kSvg);
    }
}

inline nlohmann::json manifest_with(nlohmann::json files) { return {{"version", 1}, {"files", std::move(files)}}; }

inline std::string svg_with(const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160">)" + body + "</svg>";
}

inline std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace norvik::test
