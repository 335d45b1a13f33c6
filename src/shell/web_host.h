#pragma once
// The web engine side of the shell: the two web contexts (private for the pet
// and bubble windows, persistent for the others), the page scheme that serves
// the embedded pages, the rules that keep every request of a page on that
// scheme, and the views made for windows.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_config.h"

namespace norvik::shell {

// Where the persistent web data and cache go.
struct WebDataFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// Folders of a run: inside the data folder for portable and demo runs,
// else in the user's cache folder of the identifier.
WebDataFolders web_data_folders(const std::filesystem::path& base);

// Closes a view's message channel; done before a view goes.
void close_page_channel(WebKitWebView* view);

class WebHost {
public:
    // Fails when the request rules cannot be set up: then no page is shown.
    static std::expected<std::unique_ptr<WebHost>, std::string> create(const AppConfig& config, WebDataFolders folders,
                                                                       bool devtools);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // A new view (a reference the caller owns) with the page interface
    // injected and the message channel "norvik" on its own content manager;
    // `composited` false makes one that never composites (see WindowDecl).
    WebKitWebView* create_view(bool private_browsing, bool composited = true);

    // Keeps one view with a running web process ready for the next window
    // made on demand.
    void prepare_spare_view();
    // While held, no spare view starts: its web process would start beside
    // the first window's and take a share of the cores that page needs for
    // its first frame. Released, the spare starts as soon as the loop is free.
    void hold_spare() { spare_held_ = true; }
    void release_spare();

    // The pages' locale follows the interface language: the engine's date
    // and time fields are drawn in it, not in the process locale (often C on
    // Linux, where an Italian page would read 12/15/2026 and 11:00 PM).
    void follow_ui_language();

    const AppConfig& config() const { return config_; }
    bool devtools() const { return devtools_; }
    // How often each embedded file was served, by its key.
    const std::map<std::string_view, unsigned>& served() const { return served_; }

private:
    WebHost(const AppConfig& config, WebDataFolders folders, bool devtools);
    WebKitWebContext* make_context(bool private_browsing);
    WebKitWebView* make_view(bool private_browsing, bool composited);
    std::expected<void, std::string> compile_request_rules();
    void drop_spare(WebKitWebView* view);
    static void serve_page(WebKitURISchemeRequest* request, gpointer self);

    const AppConfig& config_;
    WebDataFolders folders_;
    bool devtools_;
    WebKitWebContext* private_context_ = nullptr;
    WebKitWebContext* persistent_context_ = nullptr;
    WebKitUserContentFilter* request_rules_ = nullptr;
    WebKitUserScript* bootstrap_ = nullptr;
    WebKitUserStyleSheet* desktop_font_ = nullptr;
    WebKitWebView* spare_ = nullptr;
    guint spare_source_ = 0;
    bool spare_held_ = false;
    std::map<std::string_view, unsigned> served_;  // main thread; keys of the static table
};

}  // namespace norvik::shell
