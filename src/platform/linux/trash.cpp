#include "platform/trash.h"

#include <memory>

#include <gio/gio.h>

namespace norvik::platform {

// The freedesktop Trash through GIO: the home Trash for files on the home's
// file system, a ".Trash-<uid>" folder at the top of any other mount, and an
// error where neither can be used (GIO never falls back to deleting).
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string text = error && error->message ? error->message : "cestino non disponibile";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
}

}  // namespace norvik::platform
