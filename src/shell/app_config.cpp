/*
 * Assembles the page host's fixed values and holds the small rules that tie labels, page names and
 * addresses together. A label becomes a page name through page_of_label, and page_key turns such a
 * name into the form of key the asset table uses. build_app_context puts the two starting windows,
 * the policy without the development server and the standard grants around the assets it is given.
 */
#include "shell/app_config.h"

#include <array>

#include "core/version.h"

namespace norvik::shell {

std::string content_security_policy(bool development) {
    // "ipc:" allows the scheme of that name, for which the engine has no
    // handler here: a page's request to it fails without a connection.
    std::string connect = "connect-src ipc: " + std::string(kIpcOrigin);
    // The leading spaces matter: the sources of one directive are parted by spaces, while "; "
    // parts the directives below.
    if (development) connect += " " + std::string(kDevServerWs) + " " + std::string(kDevServerHttp);
    const std::array<std::string, 8> directives{
        "default-src 'self'", "img-src 'self' data: blob:", "style-src 'self' 'unsafe-inline'", "font-src 'self'",
        connect,              "object-src 'none'",          "base-uri 'none'",                  "form-action 'none'"};
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d;
    }
    return out;
}

std::optional<std::string> page_of_label(std::string_view label) {
    static constexpr std::array<std::string_view, 9> kLabels{"wisp",     "bubble",    "chat",
                                                             "ask",      "preview",   "settings",
                                                             "reminders", "welcome",  "pdftools"};
    for (auto l : kLabels) {
        // An exact match against a fixed list: a label such as "../chat" yields nothing instead of
        // a made-up file name.
        if (l == label) return std::string(l) + ".html";
    }
    return std::nullopt;
}

std::string page_key(std::string_view page) {
    // Without a '#', find gives npos and substr keeps the whole name. In "reminders.html#note" it
    // stands at 14, which leaves "/reminders.html".
    const auto hash = page.find('#');
    return "/" + std::string(page.substr(0, hash));
}

bool is_own_page_uri(std::string_view uri) {
    const std::string prefix = std::string(kPageOrigin) + "/";
    return uri.starts_with(prefix);
}

AppConfig build_app_context(AssetTable assets) {
    AppConfig c;
    c.product_name = "Norvik";
    c.version = std::string(kVersion);
    c.identifier = "com.quarnet.norvik";
    c.description = "Norvik: la zirla che riordina i tuoi documenti";
    auto pet_like = [](std::string label, int w, int h) {
        WindowDecl d;
        d.label = label;
        d.page = label + ".html";
        d.title = "Norvik";
        d.width = w;
        d.height = h;
        d.visible = false;
        d.transparent = true;
        d.decorated = false;
        d.resizable = false;
        d.focusable = false;
        d.always_on_top = true;
        d.all_workspaces = true;
        d.skip_taskbar = true;
        d.private_browsing = true;
        d.file_drop = true;
        return d;
    };
    c.windows = {pet_like("wisp", 160, 200), pet_like("bubble", 300, 150)};
    c.csp = content_security_policy(false);
    c.grants = GrantTable::standard();
    // The table is a span, so this copy shares the entries, which must outlive the configuration.
    c.assets = assets;
    return c;
}

}  // namespace norvik::shell
