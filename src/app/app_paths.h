#pragma once
// The folders and files a run works with, fixed by the setup step.
#include <filesystem>
#include <optional>

namespace norvik::app {

struct AppPaths {
    std::filesystem::path data_dir;       // the demo data folder in a demo run
    std::filesystem::path resource_dir;   // shipped files: llama-server, the skin
    std::filesystem::path settings_file;  // data_dir / config.json
    std::filesystem::path models_dir;     // normal data folder / models, also in a demo run
    std::filesystem::path libraries_dir;  // native libraries of the model server
    std::optional<std::filesystem::path> portable_base;  // present only in portable runs

    std::filesystem::path logs_dir() const { return data_dir / "logs"; }
    bool portable() const { return portable_base.has_value(); }
};

}  // namespace norvik::app
