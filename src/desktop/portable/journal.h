#pragma once
// The clean-up journal of a portable run, `pulizia-pc.json`: which of the
// program's own folders and files existed in the user's folders when the
// run started. Names are kept byte for byte (bytes that are not text are
// written as %XX, and "%" itself as %25).
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace norvik::desktop {

struct Snapshot {
    // "config/com.quarnet.norvik/sub": a folder, as its root's tag and path.
    std::set<std::string> keys;
    // (folder, file name): every entry of those folders that is no folder.
    std::set<std::pair<std::string, std::string>> values;
    bool operator==(const Snapshot&) const = default;
};

struct Journal {
    std::string session;  // "<pid>-<ns since 1970>"
    std::string machine;  // "<host>\<user>"
    Snapshot before;
    bool operator==(const Journal&) const = default;
};

// Compact JSON, members in the order session, machine, before{keys, values}.
std::string journal_json(const Journal& j);

// Members in any order, unknown ones skipped; the object may also be an
// array of its members' values in order. A missing member, one given twice or
// a value of the wrong type is an error naming "struct Journal" or
// "struct Snapshot".
std::expected<Journal, std::string> read_journal(std::string_view bytes);

// A name's bytes as journal text, and back.
std::string encode_name(std::string_view bytes);
std::string decode_name(std::string_view text);

}  // namespace norvik::desktop
