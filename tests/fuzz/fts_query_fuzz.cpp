// The full-text query checker against the engine it guards: whatever the
// checker lets through must be an expression FTS5 itself accepts (the engine
// may still run out of its own parser stack, which the archive reports as an
// invalid search), and a search never fails with anything but that message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "store/fts_query.h"
#include "store/store.h"

namespace {

norvik::Store& archive() {
    static const std::shared_ptr<norvik::Store> store = [] {
        auto opened = norvik::open_store(":memory:");
        if (!opened) {
            std::fprintf(stderr, "archive: %s\n", opened.error().display().c_str());
            std::abort();
        }
        return *opened;
    }();
    return *store;
}

// The engine's own verdict on an expression: empty when it parses.
std::string engine_error(std::string_view query) {
    auto db = archive().lock();
    auto stmt = db->prepare("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?1");
    if (!stmt) return stmt.error().display();
    if (auto b = stmt->bind_all(query); !b) return b.error().display();
    auto row = stmt->step();
    return row ? std::string() : row.error().display();
}

bool is_engine_depth_limit(const std::string& error) {
    return error.find("parser stack overflow") != std::string::npos ||
           error.find("expression tree is too large") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);

    if (norvik::is_quoted_term_query(query)) {
        const auto error = engine_error(query);
        if (!error.empty() && !is_engine_depth_limit(error)) {
            std::fprintf(stderr, "accepted, but the engine refuses it: %s\n", error.c_str());
            std::abort();
        }
    }

    auto hits = archive().search_archive(query, std::nullopt, std::nullopt, std::nullopt);
    if (!hits && hits.error().display() != norvik::invalid_search().display()) {
        std::fprintf(stderr, "search failed with: %s\n", hits.error().display().c_str());
        std::abort();
    }
    return 0;
}
