/*
 * Connects the program to the user's desktop through GLib: it opens a file or address in the
 * default application, asks the file manager over the session bus to show a file, and finds the
 * desktop, documents and downloads folders. Folder lookups ask GLib each time until
 * remember_known_folders() has stored a reading; from then on they answer from that shared copy,
 * under its mutex, until it is called again. Failures come back as text for the caller.
 */
#include "platform/shell.h"

#include "platform/user_environment.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

#include "core/text_util.h"
#include "platform/linux/glib_owners.h"
#include "platform/texts.h"

namespace norvik::platform {
namespace {

bool looks_like_uri(const std::string& s) {
    const auto colon = s.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        if (!(g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

std::optional<std::string> home_dir() {
    // A relative or empty HOME counts as none.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h);
    return std::nullopt;
}

std::optional<std::filesystem::path> read_known_folder(KnownFolder folder) {
    GUserDirectory which = G_USER_DIRECTORY_DESKTOP;
    const char* fallback = "Desktop";
    switch (folder) {
        case KnownFolder::desktop: which = G_USER_DIRECTORY_DESKTOP; fallback = "Desktop"; break;
        case KnownFolder::documents: which = G_USER_DIRECTORY_DOCUMENTS; fallback = "Documents"; break;
        case KnownFolder::downloads: which = G_USER_DIRECTORY_DOWNLOAD; fallback = "Downloads"; break;
    }
    std::filesystem::path p;
    if (const char* dir = g_get_user_special_dir(which)) {
        p = dir;
    } else if (auto home = home_dir()) {
        // No user-dirs.dirs entry: the folder xdg-user-dirs would have made.
        p = std::filesystem::path(*home) / fallback;
    }
    // With neither an entry nor a usable HOME the path is still empty, and so not absolute.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// The value indexes an array of three, so a new folder kind needs a larger array and a place in
// the loop of remember_known_folders().
std::size_t index_of(KnownFolder folder) { return static_cast<std::size_t>(folder); }

// The reading kept by remember_known_folders.
struct RememberedFolders {
    std::mutex mutex;
    // The outer optional is empty until a first reading is stored; an empty inner one means that
    // reading found no such folder.
    std::optional<std::array<std::optional<std::filesystem::path>, 3>> folders;
};

RememberedFolders& remembered() {
    static RememberedFolders r;
    return r;
}

}  // namespace

std::expected<void, std::string> shell_open(const std::string& target) {
    std::string uri;
    if (looks_like_uri(target)) {
        uri = target;
    } else {
        if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) {
            return std::unexpected(fill(texts::shell_open_error, {target + " non esiste"}));
        }
        GError* raw = nullptr;
        // GLib accepts only absolute paths here, so a relative one that exists still ends in the
        // error below.
        std::unique_ptr<char, GFree> u(g_filename_to_uri(target.c_str(), nullptr, &raw));
        std::unique_ptr<GError, GErrorFree> err(raw);
        if (!u) return std::unexpected(fill(texts::shell_open_error, {err->message}));
        uri = u.get();
    }
    // The application is the user's: it gets the user's environment, not the
    // values this program set for itself.
    std::unique_ptr<GAppLaunchContext, GObjectUnref> context(g_app_launch_context_new());
    for (const auto& [name, value] : user_values()) {
        // A variable the user did not have is removed, or the application would inherit this
        // program's value.
        if (value) g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
        else g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw);
    std::unique_ptr<GError, GErrorFree> err(raw);
    if (!ok) return std::unexpected(fill(texts::shell_open_error, {err ? err->message : "?"}));
    return {};
}

std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file) {
    GError* raw = nullptr;
    std::unique_ptr<char, GFree> uri(g_filename_to_uri(file.c_str(), nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> err(raw);
    if (!uri) return std::unexpected(std::string(err ? err->message : "?"));
    // GLib wants the error pointer null on entry. It still is: each failure above returns, and
    // `err` takes over the error after every call.
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    err.reset(raw);
    if (!bus) return std::unexpected(std::string(err ? err->message : "nessun bus di sessione"));
    // The "^as" format reads strings up to the null entry, so the array must end with one.
    const gchar* uris[] = {uri.get(), nullptr};
    // Blocks the calling thread for up to 5000 ms. The call takes over the floating parameters, so
    // only the reply has to be released.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    err.reset(raw);
    if (!reply) return std::unexpected(std::string(err ? err->message : "?"));
    g_variant_unref(reply);
    return {};
}

std::optional<std::filesystem::path> known_folder_path(KnownFolder folder) {
    {
        auto& r = remembered();
        std::lock_guard lock(r.mutex);
        // Once a reading is stored, an empty entry is returned as it is, without asking GLib
        // again.
        if (r.folders) return (*r.folders)[index_of(folder)];
    }
    return read_known_folder(folder);
}

void remember_known_folders() {
    // The user's list may have changed since GLib first read it.
    g_reload_user_special_dirs_cache();
    std::array<std::optional<std::filesystem::path>, 3> folders;
    for (auto f : {KnownFolder::desktop, KnownFolder::documents, KnownFolder::downloads}) {
        folders[index_of(f)] = read_known_folder(f);
    }
    // The folders are read before the lock is taken and stored in one step, so other threads never
    // wait for the reading nor see half of it.
    auto& r = remembered();
    std::lock_guard lock(r.mutex);
    r.folders = folders;
}

std::string machine_name() {
    char host[256] = {};
    // The last byte is left out of the size and stays zero, so even a cut name is terminated.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string user;
    std::vector<char> buf(16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) user = found->pw_name;
    return std::string(host) + "\\" + user;
}

}  // namespace norvik::platform
