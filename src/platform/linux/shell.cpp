#include "platform/shell.h"

#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

#include "core/text_util.h"
#include "platform/texts.h"

namespace norvik::platform {
namespace {

struct GErrorFree { void operator()(GError* e) const { g_error_free(e); } };
struct GFree { void operator()(char* p) const { g_free(p); } };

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
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h);
    return std::nullopt;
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
        std::unique_ptr<char, GFree> u(g_filename_to_uri(target.c_str(), nullptr, &raw));
        std::unique_ptr<GError, GErrorFree> err(raw);
        if (!u) return std::unexpected(fill(texts::shell_open_error, {err->message}));
        uri = u.get();
    }
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> err(raw);
    if (!ok) return std::unexpected(fill(texts::shell_open_error, {err ? err->message : "?"}));
    return {};
}

std::optional<std::filesystem::path> known_folder_path(KnownFolder folder) {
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
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::string machine_name() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string user;
    std::vector<char> buf(16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) user = found->pw_name;
    return std::string(host) + "\\" + user;
}

}  // namespace norvik::platform
