/*
 * Turns a folder path into message text and builds, in the calling thread's current language, the
 * sentence saying where a file is.
 */
#include "core/folder_texts.h"

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik {

std::string whole_folder_text(const std::filesystem::path& folder) {
    // Trailing slashes go but the root stays: "/home/a//" gives "/home/a", "/" remains "/".
    std::string_view text = folder.native();
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    return utf8_lossy(text);
}

std::string not_shown_in_folder_text(const std::filesystem::path& file) {
    return fill(pick("Non riesco a mostrarlo nella cartella: è in {}.", "I can't show it in its folder: it's in {}."),
                {whole_folder_text(file.parent_path())});
}

}  // namespace norvik
