#pragma once
// Server-Sent Events as the model server streams them: lines split at line
// feeds, whatever the chunk boundaries, and the "data:" payloads among them.
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

class SseReader {
public:
    // Appends a chunk and returns the payloads of the lines it completed, in
    // order. A line is decoded as UTF-8 (invalid bytes replaced) and trimmed of
    // trailing CR/LF; only lines of at least 5 bytes starting with "data:"
    // count, their payload being the rest without leading white space.
    std::vector<std::string> feed(std::string_view chunk);

private:
    std::string pending_;
};

}  // namespace norvik
