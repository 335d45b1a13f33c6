#pragma once
// The folders and files a run works with, fixed by the setup step.
#include <filesystem>
#include <optional>

namespace norvik::app {

struct AppPaths {
    std::filesystem::path data_dir;       // the demo data folder in a demo run
    std::filesystem::path resource_dir;   // the program's folder: llama-server, norvik-pdf
    std::filesystem::path settings_file;  // data_dir / config.json
    std::filesystem::path models_dir;     // normal data folder / models, also in a demo run
    std::filesystem::path libraries_dir;  // native libraries of the model server
    std::optional<std::filesystem::path> portable_base;  // present only in portable runs
    std::filesystem::path shared_dir;     // the skin and the licence texts
    bool demo = false;                    // the models folder is then only read

    std::filesystem::path logs_dir() const { return data_dir / "logs"; }
    bool portable() const { return portable_base.has_value(); }
};

// Where the skin and the licence texts lie for a program in `program_dir`:
// beside it in a build or portable folder; two folders up in share/norvik
// when it is installed as <prefix>/lib/norvik/norvik.
std::filesystem::path shared_files_dir(const std::filesystem::path& program_dir);

}  // namespace norvik::app
