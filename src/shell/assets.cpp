/*
 * Turns a requested path into a file ready to send, out of a sorted table of compressed entries.
 * serve_asset drives the rest: lookup picks an entry, decompress unpacks it, and the entry's key
 * then decides the content type, the caching and whether the policy is added. find_module stands
 * apart and finds a hashed file from its source name. The body is a fresh string, while the key in
 * the answer still points into the table's data.
 */
#include "shell/assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "core/unicode_text.h"
#include "shell/loggers.h"


namespace norvik::shell {
namespace {

// One pass over the input, so the '&' of an entity just written is not escaped again. Apostrophes
// stay as they are, since the value sits in double quotes and the policy needs its 'self'.
std::string html_attribute_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

const Asset* AssetTable::find_exact(std::string_view key) const {
    // A binary search: entries out of byte order by key would be missed even though they are in
    // the table.
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Asset& a, std::string_view k) { return a.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

const Asset* AssetTable::lookup(std::string_view path) const {
    if (const Asset* a = find_exact(path)) return a;
    assets_log()->debug("risorsa {} non trovata, provo con .html", path);
    const std::string base(path);
    if (const Asset* a = find_exact(base + ".html")) return a;
    assets_log()->debug("risorsa {}.html non trovata, provo con /index.html", path);
    if (const Asset* a = find_exact(base + "/index.html")) return a;
    assets_log()->debug("risorsa {}/index.html non trovata, provo con /index.html", path);
    // The last resort for an unknown path, so null comes back just when the table has no
    // "/index.html" either.
    return find_exact("/index.html");
}

const Asset* AssetTable::find_module(std::string_view source_name) const {
    const auto dot = source_name.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    // For "ipc.js" the prefix is "/assets/ipc-" and the extension ".js", so
    // "/assets/ipc-1a2b3c4d5e.js" leaves "1a2b3c4d5e" as the hash.
    const std::string prefix = "/assets/" + std::string(source_name.substr(0, dot)) + "-";
    const std::string_view ext = source_name.substr(dot);
    for (const auto& a : entries) {
        if (!a.key.starts_with(prefix) || !a.key.ends_with(ext)) continue;
        // The hash between the prefix and the extension holds no hyphen, so
        // "chat-ipc" is never taken for "chat".
        const auto hash = a.key.substr(prefix.size(), a.key.size() - prefix.size() - ext.size());
        if (!hash.empty() && hash.find('-') == std::string_view::npos) return &a;
    }
    return nullptr;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    const auto rc = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                            reinterpret_cast<std::uint8_t*>(out.data()));
    // `decoded` goes in as the room available and comes out as the bytes written. Data longer than
    // asset.size fails for lack of room; shorter data succeeds, and the size comparison catches
    // it.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
        return std::unexpected("flusso brotli non valido per " + std::string(asset.key));
    }
    return out;
}

std::string_view content_type(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".css")) return "text/css";
    if (key.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

std::string_view cache_control(std::string_view key) {
    return key.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-store";
}

std::string with_policy_meta(std::string_view html, std::string_view csp) {
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_attribute_escape(csp) + "\">";
    const auto head = html.find("<head>");
    if (head == std::string_view::npos) return meta + std::string(html);
    // Steps over the six characters of "<head>". A policy given in a meta element does not govern
    // what stands before it, so it goes ahead of everything else in the head.
    const auto at = head + 6;
    return std::string(html.substr(0, at)) + meta + std::string(html.substr(at));
}

std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view path,
                                                    std::string_view csp) {
    const Asset* asset = table.lookup(path);
    if (!asset) return std::unexpected("pagina non trovata: " + error_excerpt(path));
    auto body = decompress(*asset);
    if (!body) return std::unexpected(body.error());
    // Uses the key found, not the path asked for: "/chat" answered by "/chat.html" is typed as
    // HTML, and a missing "/assets/" file that falls back to "/index.html" is not cached for good.
    ServedAsset out{std::move(*body), content_type(asset->key), {}, asset->key, cache_control(asset->key)};
    if (asset->key.ends_with(".html")) {
        out.csp = std::string(csp);
        out.body = with_policy_meta(out.body, csp);
    }
    return out;
}

}  // namespace norvik::shell
