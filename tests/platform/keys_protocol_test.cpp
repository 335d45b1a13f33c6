// The lines between the program and its keyboard helper: each side reads the
// other's as outside input, so every line that is not exactly one of the
// protocol's is refused, and every line either side writes reads back as it
// was meant.
#include <gtest/gtest.h>

#include "platform/linux/keys_protocol.h"

namespace norvik::platform::keys {
namespace {

TEST(KeysProtocol, EveryLineReadsBackAsWritten) {
    // The values include the edges: 4294967295 is the largest 32-bit id, and a hold of 600000 is
    // accepted where 600001 is refused in the next test. Ping may carry 0, while yield may not.
    const Request requests[] = {Take{7, (1u << 2) | (1u << 3), 0x66, 3000}, Drop{8}, Hold{4294967295u, 600000},
                                End{12}, Ping{0}, Ping{4294967295u}, Yield{1}, Yield{4294967295u}};
    for (const Request& r : requests) {
        SCOPED_TRACE(encode(r));
        const auto back = decode_request(encode(r));
        ASSERT_TRUE(back);
        // Comparing the encoded text checks the fields that travel on the line without needing
        // equality on the request types.
        EXPECT_EQ(encode(*back), encode(r));
    }
    const Report reports[] = {Ready{},           Done{3, 0},     Done{4, 9},   Refused{5, Refusal::taken},
                              Refused{6, Refusal::busy},         Pressed{2, 0},
                              Pressed{3, 18446744073709551615u}, Released{},
                              Ended{2, Ending::bound, 3004},     Ended{3, Ending::click, 0},
                              Pong{0},                           Pong{77}};
    for (const Report& r : reports) {
        SCOPED_TRACE(encode(r));
        const auto back = decode_report(encode(r));
        ASSERT_TRUE(back);
        // The index shows that the line came back as the same kind of report, not merely as one
        // with the same text.
        EXPECT_EQ(back->index(), r.index());
        EXPECT_EQ(encode(*back), encode(r));
    }
}

TEST(KeysProtocol, RefusesEveryOtherLine) {
    // The opening words are well formed, and the digits alone fill kLongestLine, so the line is 14
    // characters over.
    const std::string too_long = "ended 1 bound " + std::string(kLongestLine, '1');
    // Many of these are one step from a good line: a stray space, a sign, a leading zero, a
    // missing or extra field. 4294967296 and 18446744073709551616 are each one past the largest
    // 32-bit and 64-bit number. The last entry belongs to the other direction, since a request is
    // no report.
    const std::string_view reports[] = {
        "",
        "ready ",
        " ready",
        "ready  ",
        "READY",
        "ok 1",
        "ok 1 2 3",
        "ok -1 0",
        "ok +1 0",
        "ok 01 0",
        "ok 4294967296 0",
        "ok 1 99999999999",
        "no 1 tired",
        "no 1",
        "press 0 10",
        "press",
        "press 1",
        "press 1x 10",
        "press 1 010",
        "press 1 -1",
        "press 1 18446744073709551616",
        "press 1 2 3",
        "pong",
        "pong -1",
        "pong 1 2",
        "ping 1",
        "ended 1 bound",
        "ended 0 bound 10",
        "ended 1 forever 10",
        "release 1",
        "ready\n",
        std::string_view("ready\0", 6),
        "press 1\xc3\xa8",
        too_long,
        "take 1 4 102 3000",
    };
    for (const auto line : reports) {
        SCOPED_TRACE(std::string(line));
        EXPECT_FALSE(decode_report(line));
    }
    // Numbers are decimal on the line, so the key 0x66 of the first test is written 102. Zero is
    // refused as a key, a duration or the id of end and yield, and reports such as "pong 1" are
    // refused here in turn.
    const std::string_view requests[] = {
        "take 1 4 102",
        "take 1 16 102 3000",  // a modifier beyond Control, Mod1, Shift, Mod4 (Num Lock)
        "take 1 4 0 3000",
        "take 1 4 102 0",
        "take 1 4 102 600001",
        "take 1 4 536870912 3000",
        "hold 1 0",
        "hold 1",
        "hold 1 600001",
        "end 0",
        "end",
        "yield 0",
        "yield",
        "yield 1 2",
        "yield 01",
        "drop",
        "drop x",
        "ok 1 0",
        "ping",
        "ping 01",
        "ping 1 2",
        "pong 1",
    };
    for (const auto line : requests) {
        SCOPED_TRACE(std::string(line));
        EXPECT_FALSE(decode_request(line));
    }
}

}  // namespace
}  // namespace norvik::platform::keys
