#pragma once
// Opening things with the user's default application, the user's known
// folders, and the machine identity stored with records.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace norvik::platform {

// A file path, a folder path or a web address, handed to the default
// application. Never runs a shell command line.
std::expected<void, std::string> shell_open(const std::string& target);

enum class KnownFolder { desktop, documents, downloads };

// The user's folder, absolute; its existence is the caller's test.
std::optional<std::filesystem::path> known_folder_path(KnownFolder folder);

// Reads the user's folders now (xdg-user-dirs, with their localized names
// such as ~/Scaricati) and answers known_folder_path from this reading from
// then on: a portable run calls it before it points the XDG folders, where
// that list lives, into its data folder.
void remember_known_folders();

// "<host name>\<user name>".
std::string machine_name();

}  // namespace norvik::platform
