#pragma once
// Starting the real program the way a user does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik::test {

// How long a start or an exit may take before a test calls it stuck: WebKit
// starting its processes on a busy machine can take many seconds.
inline constexpr std::chrono::seconds kStartLimit{120};
// How long the model server's start and the tiny model's reading of one
// document may take on one thread of a busy machine.
inline constexpr std::chrono::seconds kTidyLimit{600};

inline std::filesystem::path program() { return required_path("NORVIK_EXE"); }

// Environment of a user with nothing set up: home and XDG folders in `home`,
// the given display (none when empty) and language.
inline std::map<std::string, std::optional<std::string>> fresh_user(const std::filesystem::path& home,
                                                                    const std::string& lang = "it_IT.UTF-8",
                                                                    const std::string& display = "") {
    // A runtime folder of its own: without one the program falls back to the
    // shared per-user temporary folder, where another test's instance would
    // answer the single-instance call.
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"DISPLAY", display.empty() ? std::nullopt : std::optional(display)},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"NORVIK_LOG", std::nullopt},
            {"LANGUAGE", std::nullopt},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", lang}};
}

// A copy of the program in `dir`, with the portable marker beside it.
inline std::filesystem::path portable_copy(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const auto exe = dir / "norvik";
    // A hard link where it can be: the program is hundreds of megabytes.
    std::error_code linked;
    std::filesystem::create_hard_link(program(), exe, linked);
    if (linked) std::filesystem::copy_file(program(), exe);
    write_file(dir / "Norvik.portable", "");
    return exe;
}

// What a shell command writes to standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// The SHA-256 of a file as sha256sum prints it.
inline std::string sha256_of(const std::filesystem::path& file) {
    const std::string line = command_output("sha256sum '" + file.string() + "'");
    return line.substr(0, line.find(' '));
}

inline bool log_contains(const std::filesystem::path& log, const std::string& text) {
    return read_file(log).find(text) != std::string::npos;
}

// The user's default folder application in `home`: a stand-in script in
// `dir` that notes each folder it is asked to open, a line each, in the file
// it returns.
inline std::filesystem::path install_folder_opener(const std::filesystem::path& home, const std::filesystem::path& dir) {
    const std::filesystem::path opened = dir / "opened";
    write_file(dir / "open-folder", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    std::filesystem::permissions(dir / "open-folder", std::filesystem::perms::owner_all);
    write_file(home / ".local/share/applications/stand-in-files.desktop",
               "[Desktop Entry]\nType=Application\nName=Files\nNoDisplay=true\nMimeType=inode/directory;\nExec=" +
                   (dir / "open-folder").string() + " %f\n");
    write_file(home / ".config/mimeapps.list", "[Default Applications]\ninode/directory=stand-in-files.desktop\n");
    return opened;
}

}  // namespace norvik::test
