/*
 * Turns the two message variants into single lines of text and back, keeping no state between
 * calls. Encoding visits the variant and formats a keyword followed by its fields. Decoding splits
 * the line, picks a message by its first word and the number of words, and passes every field
 * through a range-checked parser; whatever fails on the way gives nullopt, never a partly filled
 * message. Both directions spell the format out separately, so a change to one needs the same
 * change in the other.
 */
#include "platform/linux/keys_protocol.h"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/text_util.h"

namespace norvik::platform::keys {
namespace {

// The order is that of the Refusal enumerators: encode() indexes with the enum's value and word()
// casts the index back. Refusal::no_key is 1, so it travels as "nokey"; reordering one side alone
// would change meanings silently.
constexpr std::array<std::string_view, 4> kRefusals{"taken", "nokey", "busy", "failed"};
// Tied in the same way to the order of Ending: focus_moved is 1 and travels as "focus".
constexpr std::array<std::string_view, 4> kEndings{"asked", "focus", "click", "bound"};

// A number of plain decimal digits, no sign and no leading zero.
std::optional<std::uint64_t> long_number(std::string_view text) {
    // Twenty digits are the length of the largest 64-bit value; a twenty-digit number beyond it is
    // caught by from_chars as out of range. "0" passes, "007" does not.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses digits with something after them, such as "12x".
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The same, up to `most`.
std::optional<std::uint32_t> number(std::string_view text, std::uint32_t most) {
    // Ten digits can exceed 32 bits, so the value is parsed in 64 and compared before the cast:
    // "4294967296" is refused here, not wrapped to 0.
    const auto value = text.size() <= 10 ? long_number(text) : std::nullopt;
    if (!value || *value > most) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Gives the enumerator whose value is the index of the matching word, so the enum must count up
// from 0 in the array's order.
template <class Enum, std::size_t N>
std::optional<Enum> word(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == words[i]) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

constexpr std::uint32_t kAny = 0xFFFF'FFFF;
constexpr unsigned kModifiers = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 6);  // Shift, Control, Mod1, Mod4
constexpr std::uint32_t kLargestKeysym = 0x1FFF'FFFF;

// The line's words, when it is printable ASCII split by single spaces.
std::optional<std::vector<std::string_view>> words_of(std::string_view line) {
    if (line.empty() || line.size() > kLongestLine) return std::nullopt;
    for (const char c : line) {
        if (c < ' ' || c > '~') return std::nullopt;
    }
    auto parts = split_at(line, ' ');
    // The decoders read the first word without checking that there is one, so a non-empty line has
    // to come out of the split with at least one part.
    for (const auto p : parts) {
        if (p.empty()) return std::nullopt;
    }
    return parts;
}

}  // namespace

std::string encode(const Request& request) {
    struct Line {
        std::string operator()(const Take& t) const {
            return fmt::format("take {} {} {} {}", t.serial, t.modifiers, t.keysym, t.hold_ms);
        }
        std::string operator()(const Drop& d) const { return fmt::format("drop {}", d.serial); }
        std::string operator()(const Hold& h) const { return fmt::format("hold {} {}", h.serial, h.ms); }
        std::string operator()(const End& e) const { return fmt::format("end {}", e.id); }
        std::string operator()(const Ping& p) const { return fmt::format("ping {}", p.serial); }
        std::string operator()(const Yield& y) const { return fmt::format("yield {}", y.id); }
    };
    // A new alternative in the variant does not compile until Line has an overload for it.
    return std::visit(Line{}, request);
}

std::string encode(const Report& report) {
    struct Line {
        std::string operator()(const Ready&) const { return "ready"; }
        std::string operator()(const Done& d) const { return fmt::format("ok {} {}", d.serial, d.id); }
        std::string operator()(const Refused& r) const {
            return fmt::format("no {} {}", r.serial, kRefusals[static_cast<std::size_t>(r.why)]);
        }
        std::string operator()(const Pressed& p) const { return fmt::format("press {} {}", p.id, p.at_ms); }
        std::string operator()(const Released&) const { return "release"; }
        std::string operator()(const Ended& e) const {
            return fmt::format("ended {} {} {}", e.id, kEndings[static_cast<std::size_t>(e.why)], e.held_ms);
        }
        std::string operator()(const Pong& p) const { return fmt::format("pong {}", p.serial); }
    };
    return std::visit(Line{}, report);
}

std::optional<Request> decode_request(std::string_view line) {
    const auto w = words_of(line);
    if (!w) return std::nullopt;
    const auto& p = *w;
    if (p[0] == "take" && p.size() == 5) {
        const auto serial = number(p[1], kAny);
        const auto mods = number(p[2], kModifiers);
        const auto sym = number(p[3], kLargestKeysym);
        const auto ms = number(p[4], kLongestHoldMs);
        // The upper bound alone is not enough for the modifiers: the mask is 1 + 4 + 8 + 64 = 77,
        // and 2 lies below it but is a bit outside it. 5, Shift with Control, passes, and so does
        // 0, no modifier at all.
        if (!serial || !mods || (*mods & ~kModifiers) || !sym || *sym == 0 || !ms || *ms == 0) return std::nullopt;
        return Take{*serial, *mods, *sym, *ms};
    }
    if (p[0] == "drop" && p.size() == 2) {
        if (const auto serial = number(p[1], kAny)) return Drop{*serial};
        return std::nullopt;
    }
    if (p[0] == "hold" && p.size() == 3) {
        const auto serial = number(p[1], kAny);
        const auto ms = number(p[2], kLongestHoldMs);
        if (!serial || !ms || *ms == 0) return std::nullopt;
        return Hold{*serial, *ms};
    }
    if ((p[0] == "end" || p[0] == "yield") && p.size() == 2) {
        const auto id = number(p[1], kAny);
        // No hold has the id 0, since an "ok" line uses it to say that none was started.
        if (!id || *id == 0) return std::nullopt;
        if (p[0] == "yield") return Yield{*id};
        return End{*id};
    }
    if (p[0] == "ping" && p.size() == 2) {
        if (const auto serial = number(p[1], kAny)) return Ping{*serial};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Report> decode_report(std::string_view line) {
    const auto w = words_of(line);
    if (!w) return std::nullopt;
    const auto& p = *w;
    if (p[0] == "ready" && p.size() == 1) return Ready{};
    if (p[0] == "release" && p.size() == 1) return Released{};
    if (p[0] == "ok" && p.size() == 3) {
        const auto serial = number(p[1], kAny);
        const auto id = number(p[2], kAny);
        // An id of 0 is valid here, unlike in the other reports: it answers a request that starts
        // no hold.
        if (!serial || !id) return std::nullopt;
        return Done{*serial, *id};
    }
    if (p[0] == "no" && p.size() == 3) {
        const auto serial = number(p[1], kAny);
        const auto why = word<Refusal>(p[2], kRefusals);
        if (!serial || !why) return std::nullopt;
        return Refused{*serial, *why};
    }
    if (p[0] == "press" && p.size() == 3) {
        const auto id = number(p[1], kAny);
        // Milliseconds of the steady clock outgrow 32 bits after about 49.7 days, hence the 64-bit
        // parser.
        const auto at = long_number(p[2]);
        if (!id || *id == 0 || !at) return std::nullopt;
        return Pressed{*id, *at};
    }
    if (p[0] == "pong" && p.size() == 2) {
        if (const auto serial = number(p[1], kAny)) return Pong{*serial};
        return std::nullopt;
    }
    if (p[0] == "ended" && p.size() == 4) {
        const auto id = number(p[1], kAny);
        const auto why = word<Ending>(p[2], kEndings);
        // Bounded by 32 bits only, so a hold reported as longer than kLongestHoldMs still decodes.
        const auto ms = number(p[3], kAny);
        if (!id || *id == 0 || !why || !ms) return std::nullopt;
        return Ended{*id, *why, *ms};
    }
    return std::nullopt;
}

}  // namespace norvik::platform::keys
