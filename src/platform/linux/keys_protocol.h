#pragma once
// What the program and its keyboard helper (norvik-keys) say to each other
// over their channel, one short line of text a message. The program asks the
// helper to take or drop the shortcut, to hold the keyboard and to end a
// hold, and asks now and then whether the helper still answers; the helper
// answers each request and tells of the shortcut's press and release and of
// every hold's end. Each side reads the other's lines as
// outside input: anything that is not exactly one of these is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace norvik::platform::keys {

// The longest a line may be; a longer one is refused unread.
inline constexpr std::size_t kLongestLine = 128;
// The longest hold either side accepts, whatever a bound asks for.
inline constexpr std::uint32_t kLongestHoldMs = 600'000;

// The program's requests. Each but `End` and `Yield` carries a serial number that its
// answer repeats, so an answer that comes too late is not taken for the next.
struct Take {
    std::uint32_t serial = 0;
    unsigned modifiers = 0;    // X modifier bits: Control, Mod1, Shift, Mod4 only
    std::uint32_t keysym = 0;  // the key, as an X keysym
    std::uint32_t hold_ms = 0; // how long its press holds the keyboard at most
};
struct Drop {
    std::uint32_t serial = 0;
};
struct Hold {
    std::uint32_t serial = 0;
    std::uint32_t ms = 0;
};
struct End {
    std::uint32_t id = 0;
};
// No window is on its way for the hold: it ends as soon as the focus is on
// another window than the one that had it, whoever put it there (the window
// manager too, as the window that had it goes).
struct Yield {
    std::uint32_t id = 0;
};
// Answered at once with the same number, whatever the helper is doing.
struct Ping {
    std::uint32_t serial = 0;
};
using Request = std::variant<Take, Drop, Hold, End, Ping, Yield>;

// Why a request was refused.
enum class Refusal { taken, no_key, busy, failed };
// Why a hold ended.
enum class Ending { asked, focus_moved, click, bound };

// The helper's lines.
struct Ready {};
struct Done {
    std::uint32_t serial = 0;
    std::uint32_t id = 0;  // the hold started; 0 for a request that starts none
};
struct Refused {
    std::uint32_t serial = 0;
    Refusal why = Refusal::failed;
};
struct Pressed {
    std::uint32_t id = 0;  // the hold the press started
    // When it started, in milliseconds of the steady clock, which the two
    // processes share (the system's monotonic clock): a program that reads
    // the press late knows how much of the hold is left.
    std::uint64_t at_ms = 0;
};
struct Released {};
struct Ended {
    std::uint32_t id = 0;
    Ending why = Ending::asked;
    std::uint32_t held_ms = 0;
};
struct Pong {
    std::uint32_t serial = 0;
};
using Report = std::variant<Ready, Done, Refused, Pressed, Released, Ended, Pong>;

std::string encode(const Request& request);
std::string encode(const Report& report);
std::optional<Request> decode_request(std::string_view line);
std::optional<Report> decode_report(std::string_view line);

}  // namespace norvik::platform::keys
