// Build-time generator of the embedded pages: reads the front-end files, gives
// every script and style sheet a content-hashed "/assets/" name, rewrites the
// references between files to those names, brotli-compresses each file and
// writes the asset table as C++ source.
//
//   embed_assets <output.cpp> <function name> <file>...
//
// Files reference each other by their path relative to the referencing file,
// quoted: "./name.js" in the same folder, "../common/name.css" in another one,
// which also works when the tree is served as it is during development. The
// served names are flat ("/assets/name-hash.js", "/page.html"), so every file
// name is unique across the folders.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

struct Source {
    fs::path path;     // where it lives, absolute
    std::string name;  // "ipc.js"
    std::string text;
    std::string key;   // set once its references are resolved
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string short_hash(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 5; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool is_module(const std::string& name) { return name.ends_with(".js") || name.ends_with(".css"); }

// How `from` writes the path of `module`: "./x.js" beside it, "../dir/x.js" elsewhere.
std::string reference_to(const Source& module, const Source& from) {
    const std::string rel = module.path.lexically_relative(from.path.parent_path()).generic_string();
    return rel.starts_with("../") ? rel : "./" + rel;
}

// The modules that `src` references, quoted, by their relative paths.
std::set<std::string> references(const Source& src, const std::map<std::string, Source>& modules) {
    std::set<std::string> out;
    for (const auto& [name, module] : modules) {
        const std::string ref = reference_to(module, src);
        for (char q : {'"', '\''}) {
            if (src.text.find(std::string(1, q) + ref + q) != std::string::npos) out.insert(name);
        }
    }
    return out;
}

void rewrite(std::string& text, const std::string& ref, const std::string& key) {
    for (char q : {'"', '\''}) {
        const std::string from = std::string(1, q) + ref + q;
        const std::string to = std::string(1, q) + key + q;
        for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
            text.replace(pos, from.size(), to);
        }
    }
}

std::vector<unsigned char> compress(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 3) {
        std::cerr << "usage: embed_assets <output.cpp> <function> <file>...\n";
        return 2;
    }
    const fs::path output = argv[1];
    const std::string function = argv[2];
    std::map<std::string, Source> modules;
    std::map<std::string, Source> pages;
    for (int i = 3; i < argc; ++i) {
        const fs::path p = fs::absolute(argv[i]).lexically_normal();
        Source s{p, p.filename().string(), read_file(p), {}};
        auto& target = is_module(s.name) ? modules : pages;
        if (!target.emplace(s.name, s).second) throw std::runtime_error("two files named " + s.name);
    }

    // Resolve modules in dependency order: a file's hash covers the hashed
    // names of what it imports, so a change anywhere renames every importer.
    std::set<std::string> done;
    while (done.size() < modules.size()) {
        bool progressed = false;
        for (auto& [name, src] : modules) {
            if (done.contains(name)) continue;
            auto deps = references(src, modules);
            deps.erase(name);
            if (!std::ranges::all_of(deps, [&](const std::string& d) { return done.contains(d); })) continue;
            for (const auto& d : deps) rewrite(src.text, reference_to(modules.at(d), src), modules.at(d).key);
            const auto dot = name.rfind('.');
            src.key = "/assets/" + name.substr(0, dot) + "-" + short_hash(src.text) + name.substr(dot);
            done.insert(name);
            progressed = true;
        }
        if (!progressed) throw std::runtime_error("circular references between front-end modules");
    }
    for (auto& [name, page] : pages) {
        for (const auto& d : references(page, modules)) rewrite(page.text, reference_to(modules.at(d), page), modules.at(d).key);
        page.key = "/" + name;
    }

    std::vector<const Source*> all;
    for (const auto& [n, s] : modules) all.push_back(&s);
    for (const auto& [n, s] : pages) all.push_back(&s);
    std::ranges::sort(all, {}, [](const Source* s) { return s->key; });

    std::ostringstream cpp;
    cpp << "// Generated by tools/embed_assets: the embedded front-end files.\n"
        << "#include \"shell/assets.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto data = compress(all[i]->text);
        cpp << "const unsigned char kData" << i << "[] = {";
        for (std::size_t b = 0; b < data.size(); ++b) cpp << (b % 24 == 0 ? "\n" : "") << int(data[b]) << ",";
        cpp << "};\n";
    }
    cpp << "const norvik::shell::Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        cpp << "    {\"" << all[i]->key << "\", kData" << i << ", " << all[i]->text.size() << "},\n";
    }
    cpp << "};\n}  // namespace\n\nnamespace norvik::shell {\nAssetTable " << function
        << "() { return AssetTable{kAssets}; }\n}  // namespace norvik::shell\n";

    // Write only when changed, so an unchanged front end rebuilds nothing.
    const std::string text = cpp.str();
    if (!fs::exists(output) || read_file(output) != text) {
        std::ofstream out(output, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + output.string());
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
}
