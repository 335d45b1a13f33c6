/*
 * Tries the session bus first and the shell second; an error text from show_items() only triggers
 * the fallback, so the caller sees the result of the last attempt.
 */
#include "app/startup/reveal_folder.h"

#include <gio/gio.h>

#include "platform/shell.h"

namespace norvik::app {
namespace {

// A file manager that stays silent this long counts as failed, and the fallback runs.
constexpr int kFileManagerTimeoutMs = 5000;

std::expected<void, std::string> show_items(const std::filesystem::path& folder) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string why = error ? error->message : "bus di sessione assente";
        g_clear_error(&error);
        return std::unexpected(why);
    }
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) {
        std::string why = error ? error->message : "percorso non valido";
        g_clear_error(&error);
        g_object_unref(bus);
        return std::unexpected(why);
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
        nullptr, &error);
    // Released before the reply is checked, so success and failure share this cleanup. The call
    // itself consumes the floating argument variant.
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
        std::string why = error ? error->message : "nessuna risposta";
        g_clear_error(&error);
        return std::unexpected(why);
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace

std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) {
    if (show_items(folder)) return {};
    // A bare name such as "docs" has no parent path, so the folder itself is opened.
    const auto parent = folder.has_parent_path() ? folder.parent_path() : folder;
    return platform::shell_open(parent.string());
}

}  // namespace norvik::app
