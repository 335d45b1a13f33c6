#include "llm/sse.h"

#include "core/unicode_text.h"

namespace norvik {

std::vector<std::string> SseReader::feed(std::string_view chunk) {
    // Only the new bytes are searched: the pending ones are known to hold no
    // line feed, however many pieces a long line arrives in.
    std::size_t search_from = pending_.size();
    pending_.append(chunk);
    std::vector<std::string> payloads;
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', search_from)) != std::string::npos; start = search_from = nl + 1) {
        std::string line = utf8_lossy(std::string_view(pending_).substr(start, nl + 1 - start));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.size() < 5 || !line.starts_with("data:")) continue;
        std::size_t p = 5;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\n' || line[p] == '\r' ||
                                   line[p] == '\f' || line[p] == '\v')) {
            ++p;
        }
        payloads.push_back(line.substr(p));
    }
    pending_.erase(0, start);
    return payloads;
}

}  // namespace norvik
