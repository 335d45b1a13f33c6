/*
 * Checks placeholder filling and UTF-8 validation against literal cases.
 */
#include <gtest/gtest.h>

#include "core/text_util.h"

namespace norvik {
namespace {

TEST(Fill, ReplacesInOrderAndKeepsExtraPlaceholders) {
    EXPECT_EQ(fill("a {} b {}", {"1", "2"}), "a 1 b 2");
    EXPECT_EQ(fill("{}{}", {"x"}), "x{}");
    EXPECT_EQ(fill("no placeholders", {"x"}), "no placeholders");
    // Inserted text is not scanned again, and a lone brace is no placeholder.
    EXPECT_EQ(fill("{} {", {"{}"}), "{} {");
}

TEST(IsValidUtf8, AcceptsUtf8AndRefusesMalformed) {
    struct Case { std::string bytes; bool valid; };
    // The refused cases include a cut sequence (C3), an overlong form (C0 AF), a surrogate (ED A0
    // 80) and a value above U+10FFFF (F4 90 80 80).
    const Case cases[] = {
        {"plain", true}, {"caff\xC3\xA8", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
        {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xFF", false}, {"\x80", false}, {"windows-1252 \xE8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace norvik
