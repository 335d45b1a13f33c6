// The embedded pages as the program carries them: keys, fallbacks, the
// policy in header and page, and the rules the front-end sources keep.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "core/text_util.h"
#include "shell/app_config.h"
#include "shell/embedded_assets.h"
#include "support/test_env.h"

namespace norvik::shell {
namespace {
namespace fs = std::filesystem;

TEST(EmbeddedPages, EveryEntryDecompressesToUtf8AndReferencesResolve) {
    const auto table = program_assets();
    // The floor keeps an empty or truncated table from passing the loop below without checking
    // anything.
    ASSERT_GE(table.entries.size(), 10u);
    // Module and style keys carry ten lowercase hex digits before the extension, as in
    // /assets/ipc-0123456789.js.
    const std::regex reference(R"(/assets/[A-Za-z-]+-[0-9a-f]{10}\.(js|css))");
    for (const auto& a : table.entries) {
        auto text = decompress(a);
        ASSERT_TRUE(text) << a.key;
        EXPECT_TRUE(is_valid_utf8(*text)) << a.key;
        // Pages sit at the root: searching from index 1 skips the leading slash, so "/wisp.html"
        // passes and "/a/wisp.html" does not. Any other entry must match the hashed pattern in
        // full.
        EXPECT_TRUE(a.key.ends_with(".html") ? a.key.find('/', 1) == std::string_view::npos
                                             : std::regex_match(std::string(a.key), reference))
            << a.key;
        // The same pattern, now searched for inside the text, collects each hashed reference, and
        // each must be an exact key of the table. A stale hash in a page or script fails here.
        for (std::sregex_iterator it(text->begin(), text->end(), reference), end; it != end; ++it) {
            EXPECT_TRUE(table.find_exact(it->str())) << a.key << " -> " << it->str();
        }
        // Every reference between files, in one folder or across two, was
        // rewritten to its hashed key.
        EXPECT_EQ(text->find("\"./"), std::string::npos) << a.key;
        EXPECT_EQ(text->find("\"../"), std::string::npos) << a.key;
    }
    // find_module takes the plain source name, while find_exact takes the hashed key.
    // dev-bridge.js must not be found in the program's table.
    for (auto name : {"ipc.js", "dom.js", "icons.js", "window.js", "webview.js", "theme.css"}) {
        EXPECT_TRUE(table.find_module(name)) << name;
    }
    EXPECT_FALSE(table.find_module("dev-bridge.js"));
}

TEST(EmbeddedPages, LookupAndServing) {
    const auto table = program_assets();
    const std::string csp = content_security_policy(false);
    // page_key adds the leading slash and drops the fragment, giving the form in which pages are
    // keyed.
    EXPECT_EQ(page_key("reminders.html#note"), "/reminders.html");
    // "/wisp" has no extension and still serves the HTML page.
    auto wisp = serve_asset(table, "/wisp", csp);
    ASSERT_TRUE(wisp);
    EXPECT_EQ(wisp->content_type, "text/html");
    EXPECT_EQ(wisp->csp, csp);
    const auto head = wisp->body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // The offset 6 is the length of "<head>", so the policy tag must be the very first thing in
    // the head. A policy given in a meta element doesn't govern content that comes before it.
    EXPECT_TRUE(std::string_view(wisp->body)
                    .substr(head + 6)
                    .starts_with("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "));
    // Lookup is case-sensitive, and neither "/" nor "/index.html" falls back to a page.
    for (auto missing : {"/WISP.html", "/favicon.ico", "/index.html", "/"}) {
        EXPECT_FALSE(serve_asset(table, missing, csp)) << missing;
    }
    // The key is looked up rather than written out because it contains a hash of the file.
    const auto* ipc = table.find_module("ipc.js");
    ASSERT_TRUE(ipc);
    auto script = serve_asset(table, ipc->key, csp);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript");
    // The policy travels with pages only; a script is served with that field empty.
    EXPECT_TRUE(script->csp.empty());
    // Named by their hash, modules and styles are kept for good; pages never.
    EXPECT_EQ(script->cache_control, "max-age=31536000, immutable");
    EXPECT_EQ(wisp->cache_control, "no-store");
    EXPECT_EQ(serve_asset(table, table.find_module("theme.css")->key, csp)->cache_control, "max-age=31536000, immutable");
}

TEST(EmbeddedPages, PolicyTexts) {
    EXPECT_EQ(content_security_policy(false),
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "connect-src ipc: norvik://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'");
    // The flag changes connect-src alone, adding localhost:1420 over ws and http; the other
    // directives are the same in both texts.
    EXPECT_EQ(content_security_policy(true),
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "connect-src ipc: norvik://ipc.localhost ws://localhost:1420 http://localhost:1420; object-src 'none'; "
              "base-uri 'none'; form-action 'none'");
    // Quotes and angle brackets in the policy are escaped, so its text can't close the content
    // attribute or the tag. The tag goes directly after <head>, ahead of the title.
    EXPECT_EQ(with_policy_meta("<html><head><title>x</title>", "a \"b\" <c>"),
              "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt;\">"
              "<title>x</title>");
}

TEST(EmbeddedPages, DeclaredWindows) {
    const auto config = build_app_context(program_assets());
    ASSERT_EQ(config.windows.size(), 2u);
    for (const auto& w : config.windows) {
        EXPECT_FALSE(w.visible);
        EXPECT_TRUE(w.transparent && w.always_on_top && w.all_workspaces && w.skip_taskbar && w.private_browsing);
        // Joined with ||, the expression is false only if all three flags are off; the line above
        // needs all five of its flags on.
        EXPECT_FALSE(w.decorated || w.focusable || w.resizable);
        // The declared page goes through page_key first, so it may carry a fragment and still
        // resolve to an embedded page.
        EXPECT_TRUE(config.assets.lookup(page_key(w.page))) << w.page;
    }
    // The order of the windows is checked too: wisp first, bubble second.
    EXPECT_EQ(config.windows[0].label, "wisp");
    EXPECT_EQ(config.windows[0].width, 160);
    EXPECT_EQ(config.windows[1].label, "bubble");
    EXPECT_EQ(config.windows[1].height, 150);
    EXPECT_EQ(config.identifier, "com.quarnet.norvik");
    EXPECT_TRUE(is_own_page_uri("norvik://localhost/wisp.html"));
    EXPECT_FALSE(is_own_page_uri("norvik://localhost.evil/wisp.html"));
    EXPECT_FALSE(is_own_page_uri("http://localhost/wisp.html"));
}

// Text from the native side goes into pages as text: markup is parsed only
// in icons.js (from its own constant icon strings), nowhere else.
TEST(FrontEndSources, NoMarkupFromStrings) {
    const fs::path root = test::required_path("NORVIK_SOURCE_DIR") / "frontend";
    // This is a plain text search, so naming one of these sinks in a comment or a string counts as
    // a use.
    const std::regex sink(R"(innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment)");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".js") continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        // The distance between the first match and the end iterator is the number of matches.
        // icons.js must have exactly one, so adding a second sink there fails just as a first one
        // elsewhere does.
        const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), sink), std::sregex_iterator());
        EXPECT_EQ(count, entry.path().filename() == "icons.js" ? 1 : 0) << entry.path();
    }
    // Guards against a moved or empty folder, where the loop would find nothing to object to.
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace norvik::shell
