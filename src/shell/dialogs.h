#pragma once
// The dialog facility: the system's folder and file pickers. Each call may be
// made from any thread; the dialog runs on the main thread without blocking
// it, and `done` is called there once the user has answered.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvik::shell {

struct FileFilter {
    std::string name;                   // "PDF e immagini"
    std::vector<std::string> patterns;  // "*.pdf", "*.png"
};

// The chosen folder, or nothing when the user closed the dialog; an empty
// path when the choice was not a local folder.
void pick_folder(std::string title,
                 std::function<void(std::expected<std::optional<std::filesystem::path>, std::string>)> done);

// The chosen files (empty when the user closed the dialog).
void pick_files(std::string title, FileFilter filter, bool multiple,
                std::function<void(std::expected<std::vector<std::filesystem::path>, std::string>)> done);

}  // namespace norvik::shell
