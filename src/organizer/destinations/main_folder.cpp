#include "organizer/destinations/main_folder.h"

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "organizer/destinations/templates.h"

namespace norvik::organizer {
namespace {

// A folder of this system: a POSIX absolute path.
bool is_absolute_here(const std::filesystem::path& path) { return path.native().starts_with('/'); }

std::string paths_like(const std::filesystem::path& root) {
    return fill(pick("Su questo computer non esistono percorsi come {}.", "Paths like {} don't exist on this computer."),
                {path_text(root)});
}

// A relative folder as written on either system: a backslash separates
// folders as "/" does, so a setting made on Windows names the same folders.
std::filesystem::path append_relative(std::filesystem::path base, std::string_view text) {
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t end = text.find_first_of("/\\", i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(i, end - i);
        if (!piece.empty() && piece != ".") base /= piece;
        i = end + 1;
    }
    return base;
}

MainFolder set_aside(const std::filesystem::path& root, const std::string& reason, std::filesystem::path fallback) {
    log::get("norvik_lib::commands")->info("cartella principale {} non usabile qui: {}", path_text(root), reason);
    std::string warning = fallback_warning(reason, fallback);
    return MainFolder{std::move(fallback), std::move(warning)};
}

}  // namespace

std::string_view default_main_folder_name() { return BiText{"Riordinati", "Organized"}.pick_folder(); }

std::string fallback_warning(std::string_view reason, const std::filesystem::path& folder) {
    return fill(pick("{} Per ora i file vanno in {}.", "{} For now the files go to {}."), {reason, path_text(folder)});
}

std::optional<MainFolder> resolve_main_folder(const Config& settings, const RunPlaces& places) {
    const auto& organizer = settings.organizer;
    // An empty stored folder is no folder at all.
    const std::optional<std::filesystem::path> root =
        organizer.destination_root && !organizer.destination_root->empty() ? organizer.destination_root
                                                                            : std::nullopt;
    if (places.demo_folder) {
        if (root && is_absolute_here(*root)) return MainFolder{*root, std::nullopt};
        return MainFolder{join_name(*places.demo_folder, default_main_folder_name()), std::nullopt};
    }
    if (!places.portable_folder) {
        if (root && is_absolute_here(*root)) return MainFolder{*root, std::nullopt};
        auto desktop = places.desktop ? places.desktop() : std::nullopt;
        if (!desktop) return std::nullopt;
        // A stored folder that is not a path of this system (relative, or
        // written on Windows) would land wherever the program runs from.
        if (root) return set_aside(*root, paths_like(*root), std::move(*desktop));
        return MainFolder{std::move(*desktop), std::nullopt};
    }
    const std::filesystem::path fallback = join_name(*places.portable_folder, default_main_folder_name());
    if (!root) return MainFolder{fallback, std::nullopt};
    if (!is_absolute_here(*root) && !is_absolute_template(path_text(*root))) {
        // Relative: it stays on the drive that holds the program.
        return MainFolder{append_relative(*places.portable_folder, root->native()), std::nullopt};
    }
    if (organizer.host_paths_machine && *organizer.host_paths_machine == places.machine) {
        if (is_absolute_here(*root)) return MainFolder{*root, std::nullopt};
        return set_aside(*root, paths_like(*root), fallback);
    }
    return set_aside(*root,
                     std::string(pick("La cartella principale è stata impostata su un altro computer.",
                                      "The main folder was set on another computer.")),
                     fallback);
}

}  // namespace norvik::organizer
