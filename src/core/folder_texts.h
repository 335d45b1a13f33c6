#pragma once
// How a message names a folder the program could not put on the screen: by
// its whole path, since its name alone ("Documenti") may be that of another
// folder of the user's, and the message is all the user has to find it by.
#include <filesystem>
#include <string>

namespace norvik {

// The folder's whole path as text (invalid sequences replaced), without a
// trailing separator.
std::string whole_folder_text(const std::filesystem::path& folder);

// "Non riesco a mostrarlo nella cartella: è in {}." with the whole path of
// the folder that holds `file`.
std::string not_shown_in_folder_text(const std::filesystem::path& file);

}  // namespace norvik
