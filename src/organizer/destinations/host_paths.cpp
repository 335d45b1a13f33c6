/*
 * Decides which machine name goes with the absolute paths of a portable run, by comparing the
 * labelled paths of the new settings with those of the current ones. One name has to answer for
 * all of them, so paths kept from another computer cannot be mixed with newly added ones.
 */
#include "organizer/destinations/host_paths.h"

#include "core/language.h"
#include "core/unicode_text.h"
#include "organizer/destinations/run_places.h"
#include "organizer/destinations/templates.h"

namespace norvik::organizer {

LabelledPaths main_folder_label(const std::optional<std::filesystem::path>& main_folder,
                                const std::map<Category, std::string>& destinations) {
    LabelledPaths out;
    if (main_folder && !main_folder->empty()) {
        const std::string text = path_text(*main_folder);
        // is_absolute knows only this system's form; the template test also recognizes roots
        // written for another one.
        if (main_folder->is_absolute() || is_absolute_template(text)) {
            out.emplace(std::string(pick("Cartella principale", "Main folder")), text);
        }
    }
    for (const auto& [category, tmpl] : destinations) {
        const std::string trimmed(trim_unicode(tmpl));
        if (is_absolute_template(trimmed)) out.emplace(std::string(category_folder(category).pick()), trimmed);
    }
    return out;
}

std::expected<std::optional<std::string>, std::string> join_category_names(
    const std::optional<std::filesystem::path>& main_folder, const std::map<Category, std::string>& destinations,
    const OrganizerConfig& current, bool portable, const std::string& machine) {
    const LabelledPaths a = main_folder_label(main_folder, destinations);
    if (!portable || a.empty()) return std::optional<std::string>();
    const LabelledPaths b = main_folder_label(current.destination_root, current.destinations);
    bool added = false;
    for (const auto& pair : a) {
        if (!b.contains(pair)) added = true;
    }
    if (!current.host_paths_machine || *current.host_paths_machine == machine) return std::optional<std::string>(machine);
    // From here the recorded machine is another one. If paths were only kept or removed, it stays
    // their owner.
    if (!added) return current.host_paths_machine;
    // Collects the labels of unchanged paths. Keeping the main folder while adding a template
    // fails with the main folder's label; if every path was replaced, nothing is shared and this
    // machine takes over.
    std::string shared;
    for (const auto& pair : a) {
        if (!b.contains(pair)) continue;
        if (!shared.empty()) shared += ", ";
        shared += pair.first;
    }
    if (shared.empty()) return std::optional<std::string>(machine);
    return std::unexpected(shared);
}

}  // namespace norvik::organizer
