/*
 * Builds temporary file names by plain joining where the result fits, and otherwise by cutting the
 * name and adding a short hash of the uncut name.
 */
#include "core/temporary_name.h"

#include "core/sha256.h"
#include "core/unicode_text.h"

namespace norvik {
namespace {

constexpr std::size_t kDigestChars = 8;

std::string short_digest(std::string_view text) {
    Sha256 hash;
    hash.update(text.data(), text.size());
    std::string digest = hash.hex_digest();
    // Without a digest the cut names stay apart by length at least.
    if (digest.size() < kDigestChars) return std::string(kDigestChars, '0');
    return digest.substr(0, kDigestChars);
}

}  // namespace

std::string temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    const std::size_t whole = prefix.size() + name.size() + suffix.size();
    std::string out(prefix);
    if (whole <= kMaxFileNameBytes) {
        out += name;
        out += suffix;
        return out;
    }
    const std::size_t marks = prefix.size() + 1 + kDigestChars + suffix.size();
    // With a prefix of 1 byte and a suffix of 5, marks is 15 and room 240. The zero case keeps the
    // unsigned subtraction from wrapping when the marks alone fill the limit.
    const std::size_t room = kMaxFileNameBytes > marks ? kMaxFileNameBytes - marks : 0;
    // May come out shorter than room, since a character is not split.
    out += utf8_byte_prefix(name, room);
    out += '~';
    out += short_digest(name);
    out += suffix;
    return out;
}

std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view prefix,
                                            std::string_view suffix) {
    return target.parent_path() / temporary_name(target.filename().native(), prefix, suffix);
}

}  // namespace norvik
