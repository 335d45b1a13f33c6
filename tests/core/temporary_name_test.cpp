// Temporary names fit a folder entry whatever the final name, keep the marks
// that find them again, and stay apart for two long names.
#include <gtest/gtest.h>

#include "core/temporary_name.h"
#include "core/text_util.h"

namespace norvik {
namespace {

TEST(TemporaryName, ShortNamesKeepTheirFormAndLongOnesFit) {
    EXPECT_EQ(temporary_name("Fattura.pdf", ".", ".norvik-tmp"), ".Fattura.pdf.norvik-tmp");
    EXPECT_EQ(temporary_name("config.json", "", ".tmp"), "config.json.tmp");
    EXPECT_EQ(temporary_path_beside("/dati/state.json", "", ".tmp"), std::filesystem::path("/dati/state.json.tmp"));
    EXPECT_EQ(temporary_name(std::string(243, 'a'), ".", ".norvik-tmp").size(), 255u) << "exactly full";

    const std::string accented = [] {
        std::string s;
        while (s.size() < 250) s += "è";
        return s;
    }();
    for (const std::string& name : {std::string(244, 'a'), std::string(255, 'b'), accented + ".pdf"}) {
        for (const auto& [prefix, suffix] : {std::pair{".", ".norvik-tmp"}, std::pair{"", ".tmp"}, std::pair{"", ".part.ok"}}) {
            const std::string t = temporary_name(name, prefix, suffix);
            EXPECT_LE(t.size(), kMaxFileNameBytes) << name.size();
            EXPECT_TRUE(t.starts_with(std::string(prefix) + name.substr(0, 8))) << t;
            EXPECT_TRUE(t.ends_with(suffix)) << t;
            if (std::string_view(prefix).size() + name.size() + std::string_view(suffix).size() <= kMaxFileNameBytes) {
                EXPECT_EQ(t, prefix + name + suffix);
                continue;
            }
            // Cut, never in the middle of a character.
            const auto tilde = t.rfind('~');
            ASSERT_NE(tilde, std::string::npos) << t;
            EXPECT_TRUE(is_valid_utf8(t.substr(0, tilde))) << t;
        }
    }
    // Two long names alike in their first 250 bytes do not share a temporary name.
    const std::string stem(250, 'x');
    EXPECT_NE(temporary_name(stem + "1.pdf", ".", ".norvik-tmp"), temporary_name(stem + "2.pdf", ".", ".norvik-tmp"));
}

}  // namespace
}  // namespace norvik
