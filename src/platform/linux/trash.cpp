/*
 * Moves a file to the desktop's trash through GIO and turns a failure into the program's own error
 * type, keeping GIO's message in most cases.
 */
#include "platform/trash.h"

#include <memory>

#include <gio/gio.h>

#include "platform/linux/glib_owners.h"

namespace norvik::platform {
namespace {

IoError from_gio(const GError& e) {
    const std::string text = e.message ? e.message : "?";
    // Codes have meaning only within their domain: the same number from another domain would be
    // another error, so those all become io_error.
    if (e.domain != G_IO_ERROR) return IoError::with_text(std::errc::io_error, text);
    switch (e.code) {
        case G_IO_ERROR_NOT_SUPPORTED: return IoError::with_text(std::errc::not_supported, text);
        case G_IO_ERROR_PERMISSION_DENIED: return IoError::with_text(std::errc::permission_denied, text);
        case G_IO_ERROR_FILENAME_TOO_LONG:
            return IoError::with_text(std::errc::filename_too_long, "percorso troppo lungo per il Cestino");
        case G_IO_ERROR_BUSY: return IoError::with_text(std::errc::device_or_resource_busy, text);
        case G_IO_ERROR_NOT_FOUND: return IoError::with_text(std::errc::no_such_file_or_directory, text);
        default: return IoError::with_text(std::errc::io_error, text);
    }
}

}  // namespace

std::expected<void, IoError> move_to_trash(const std::filesystem::path& path) {
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    GError* raw = nullptr;
    const gboolean ok = g_file_trash(file.get(), nullptr, &raw);
    // Takes ownership before any return, so the error is freed on each path.
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (ok) return {};
    // A failure that left no error object still has to reach the caller as one.
    if (!error) return std::unexpected(IoError::with_text(std::errc::io_error, "operazione interrotta"));
    return std::unexpected(from_gio(*error));
}

}  // namespace norvik::platform
