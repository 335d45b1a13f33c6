#pragma once
// The embedded pages: an immutable table of brotli-compressed files made at
// build time from frontend/, looked up by key and served whole.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace norvik::shell {

struct Asset {
    std::string_view key;                  // "/wisp.html", "/assets/ipc-1a2b3c4d5e.js"
    std::span<const unsigned char> brotli;  // the file, compressed
    std::size_t size;                       // bytes once decompressed
};

// Entries sorted by key.
struct AssetTable {
    std::span<const Asset> entries;

    const Asset* find_exact(std::string_view key) const;
    // The key, then the key + ".html", then key + "/index.html", then
    // "/index.html"; null when nothing is found.
    const Asset* lookup(std::string_view path) const;
    // The "/assets/" key of a module or style by its source name ("ipc.js").
    const Asset* find_module(std::string_view source_name) const;
};

std::expected<std::string, std::string> decompress(const Asset& asset);

// "text/html", "text/css", "text/javascript", by the key's extension.
std::string_view content_type(std::string_view key);

// How long the engine may keep a served file. A file under "/assets/" is
// named by the hash of its content and never changes while the program runs:
// it may be kept for good, and a window opened again takes it from the
// engine's memory cache. A page keeps its stable name and is never kept.
std::string_view cache_control(std::string_view key);

struct ServedAsset {
    std::string body;
    std::string_view content_type;
    std::string csp;  // set for pages: also sent as the response header
    std::string_view key;            // the table's entry that was served
    std::string_view cache_control;  // the response header
};

// One request of the page origin: lookup with fallbacks, decompression, and
// for a page the security policy, also written into the page's head so it
// holds wherever the page is shown.
std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view path,
                                                    std::string_view csp);

// Inserts a Content-Security-Policy meta element right after "<head>".
std::string with_policy_meta(std::string_view html, std::string_view csp);

}  // namespace norvik::shell
