#include "shell/web_host.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <libsoup/soup.h>

#include "core/language.h"
#include "core/text_util.h"
#include "platform/desktop_font.h"
#include "platform/own_folder.h"
#include "shell/desktop_font_style.h"
#include "shell/loggers.h"
#include "shell/page_bootstrap.h"

namespace norvik::shell {
namespace {

constexpr double kMemoryPollSeconds = 300.0;


// The engine may open connections ahead of any request (preconnect and
// prefetch hints, name look-ups); pages reach nothing but their own origin,
// so nothing is opened ahead either.
void turn_off_speculative_loads(WebKitSettings* settings) {
    static constexpr std::array<std::string_view, 4> kSpeculative{"LinkPreconnect", "LinkPreconnectEarlyHints",
                                                                  "LinkDNSPrefetch", "LinkPrefetch"};
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        if (std::find(kSpeculative.begin(), kSpeculative.end(), id) != kSpeculative.end()) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

// Every request of a page (document, frame, script, style, image, font,
// fetch, XMLHttpRequest, WebSocket, beacon, ping) is blocked unless it is for
// a page of our own origin or a blob the page made there. Data addresses are
// never requests. The policy says the same; these rules hold even where a
// policy would let something through.
constexpr std::string_view kRequestRules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^norvik://localhost/", "url-filter-is-case-sensitive": true},
   "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^blob:norvik://localhost/", "url-filter-is-case-sensitive": true},
   "action": {"type": "ignore-previous-rules"}}
])";

constexpr BiText kRulesFailed{"Non riesco a preparare le regole che tengono le pagine dentro Norvik ({}): {}",
                              "Can't set up the rules that keep pages inside Norvik ({}): {}"};

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& text) {
    GError* error = g_error_new_literal(domain, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

void close_page_channel(WebKitWebView* view) {
    // The engine leaves the web process of a page that goes with its message
    // channel still open stuck instead of ending it; without the channel it
    // ends at once and frees its share of the machine for the next window.
    webkit_user_content_manager_unregister_script_message_handler(webkit_web_view_get_user_content_manager(view),
                                                                   "norvik");
}

WebDataFolders web_data_folders(const std::filesystem::path& base) { return {base / "webview", base / "cache"}; }

std::expected<std::unique_ptr<WebHost>, std::string> WebHost::create(const AppConfig& config, WebDataFolders folders,
                                                                     bool devtools) {
    std::unique_ptr<WebHost> host(new WebHost(config, std::move(folders), devtools));
    // No view exists before the rules do: without them no page is shown.
    if (auto compiled = host->compile_request_rules(); !compiled) return std::unexpected(compiled.error());
    return host;
}

WebHost::WebHost(const AppConfig& config, WebDataFolders folders, bool devtools)
    : config_(config), folders_(std::move(folders)), devtools_(devtools) {
    bootstrap_ = webkit_user_script_new(std::string(kPageBootstrap).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // Every page names the desktop's font as the font system resolves it:
    // the generic names in the theme otherwise cost the engine a failed
    // look-up for each size and weight on the page, each a walk through the
    // whole alias list (a tenth of the settings window's first half second).
    if (const std::string style = desktop_font_style(platform::desktop_font_family()); !style.empty()) {
        desktop_font_ = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    }
}

WebHost::~WebHost() {
    if (spare_source_) g_source_remove(spare_source_);
    if (spare_) {
        g_signal_handlers_disconnect_by_data(spare_, this);
        close_page_channel(spare_);
        gtk_widget_destroy(GTK_WIDGET(spare_));
        g_object_unref(spare_);
    }
    if (request_rules_) webkit_user_content_filter_unref(request_rules_);
    webkit_user_script_unref(bootstrap_);
    if (desktop_font_) webkit_user_style_sheet_unref(desktop_font_);
    if (private_context_) g_object_unref(private_context_);
    if (persistent_context_) g_object_unref(persistent_context_);
}

std::expected<void, std::string> WebHost::compile_request_rules() {
    const auto store_dir = folders_.cache / "filtri";
    if (auto made = platform::make_own_folder(store_dir); !made) {
        return std::unexpected(fill(kRulesFailed.pick(), {store_dir.string(), made.error()}));
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
    GBytes* rules = g_bytes_new_static(kRequestRules.data(), kRequestRules.size());
    struct Wait {
        WebKitUserContentFilter* filter = nullptr;
        std::string error;
        bool done = false;
    } wait;
    webkit_user_content_filter_store_save(
        store, "norvik-richieste", rules, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            GError* error = nullptr;
            w->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source),
                                                                     result, &error);
            if (error) {
                w->error = error->message;
                g_error_free(error);
            }
            w->done = true;
        },
        &wait);
    // Compiling takes milliseconds; no page may load before the rules exist.
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    g_bytes_unref(rules);
    g_object_unref(store);
    if (!wait.filter) {
        return std::unexpected(
            fill(kRulesFailed.pick(), {store_dir.string(), wait.error.empty() ? "?" : wait.error}));
    }
    request_rules_ = wait.filter;
    return {};
}

WebKitWebContext* WebHost::make_context(bool private_browsing) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (private_browsing) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        std::error_code ec;
        std::filesystem::create_directories(folders_.data, ec);
        std::filesystem::create_directories(folders_.cache, ec);
        manager = webkit_website_data_manager_new("base-data-directory", folders_.data.c_str(),
                                                  "base-cache-directory", folders_.cache.c_str(), nullptr);
    }
    // Each web process measures its own memory every poll by reading all of
    // /proc/self/smaps, which costs a tenth of a second of processor time on
    // the pet's page: every thirty seconds (the engine's default) that was
    // most of what an idle window cost. Our pages are small and long-lived;
    // once every five minutes still catches one that grows without end.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    // A memory cache, however small: without one (the document viewer's
    // model) every module a page preloads is fetched again by its import, and
    // the engine warns that the preload was not used.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(ctx, std::string(kPageScheme).c_str(), &WebHost::serve_page, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
    return ctx;
}

void WebHost::prepare_spare_view() {
    if (spare_ || spare_source_ || spare_held_) return;
    // Started as soon as the loop is free, at the priority of ordinary work:
    // starting a web process takes longer than anything else in opening a
    // window, so the next one must begin right after a spare is taken. (At
    // low priority it waited behind every pending event, and the next window
    // often found its spare still starting.)
    spare_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer self_ptr) -> gboolean {
            auto* self = static_cast<WebHost*>(self_ptr);
            self->spare_source_ = 0;
            self->spare_ = WEBKIT_WEB_VIEW(g_object_ref_sink(self->make_view(false, true)));
            // A spare whose process died is no spare: make another.
            g_signal_connect(self->spare_, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer host) {
                                 static_cast<WebHost*>(host)->drop_spare(view);
                             }),
                             self);
            webkit_web_view_load_html(self->spare_, "<!doctype html><title>Norvik</title>",
                                      (std::string(kPageOrigin) + "/").c_str());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void WebHost::release_spare() {
    spare_held_ = false;
    prepare_spare_view();
}

void WebHost::drop_spare(WebKitWebView* view) {
    if (view != spare_) return;
    shell_log()->warn("processo di riserva per le finestre terminato: ne preparo un altro");
    g_signal_handlers_disconnect_by_data(spare_, this);
    close_page_channel(spare_);
    gtk_widget_destroy(GTK_WIDGET(spare_));
    g_object_unref(spare_);
    spare_ = nullptr;
    prepare_spare_view();
}

WebKitWebView* WebHost::create_view(bool private_browsing, bool composited) {
    // A window made on demand takes the spare view, whose web process is
    // already running, and a new spare is started for the next one: the page
    // then loads at once instead of waiting for a process to start. A view
    // that never composites is made so from the start: the engine leaves a
    // loaded view that is switched over blank.
    if (!private_browsing && composited && spare_) {
        WebKitWebView* view = spare_;
        g_signal_handlers_disconnect_by_data(view, this);
        spare_ = nullptr;
        prepare_spare_view();
        return view;
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(make_view(private_browsing, composited)));
    if (!private_browsing) prepare_spare_view();
    return view;
}

void WebHost::follow_ui_language() {
    const gchar* languages[] = {current_language() == Language::it ? "it-IT" : "en-GB", nullptr};
    for (WebKitWebContext* ctx : {private_context_, persistent_context_}) {
        if (ctx) webkit_web_context_set_preferred_languages(ctx, languages);
    }
}

WebKitWebView* WebHost::make_view(bool private_browsing, bool composited) {
    WebKitWebContext*& ctx = private_browsing ? private_context_ : persistent_context_;
    if (!ctx) ctx = make_context(private_browsing);
    follow_ui_language();

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(ucm, bootstrap_);
    if (desktop_font_) webkit_user_content_manager_add_style_sheet(ucm, desktop_font_);
    webkit_user_content_manager_add_filter(ucm, request_rules_);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "norvik", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, devtools_);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, devtools_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    turn_off_speculative_loads(settings);
    if (!composited) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    return view;
}

void WebHost::serve_page(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebHost*>(self_ptr);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_page_uri(uri)) {
        shell_log()->error("indirizzo di pagina rifiutato: {}", uri);
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "indirizzo non valido");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(self->config_.assets, path ? path : "/", self->config_.csp);
    if (!served) {
        shell_log()->error("{}", served.error());
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error());
        return;
    }
    ++self->served_[served->key];
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    const std::string type = std::string(served->content_type) + "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", std::string(served->cache_control).c_str());
    if (!served->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", served->csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace norvik::shell
