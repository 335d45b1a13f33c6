/*
 * Checks the text of cent amounts and grouped numbers in Italian and English, up to the limits of
 * their integer types. The formatters take no language argument: they read the current one, which
 * the tests choose through an override on the calling thread.
 */
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/language.h"
#include "core/money.h"

namespace norvik {
namespace {

// The result of fn is built before the override is destroyed, so the text is formatted in lang and
// the previous language is back once the call returns.
std::string in(Language lang, auto fn) {
    LanguageOverride o(lang);
    return fn();
}

TEST(FormatCents, BothLanguages) {
    struct Case { std::int64_t cents; const char* it; const char* en; };
    // Amounts are whole cents: 123456 is 1234 units and 56 cents. The magnitude of the int64
    // minimum does not fit in an int64, so negating it as a signed value would overflow.
    const Case cases[] = {
        {0, "0,00 €", "€0.00"},
        {5, "0,05 €", "€0.05"},
        {-5, "-0,05 €", "-€0.05"},
        {100, "1,00 €", "€1.00"},
        {8745, "87,45 €", "€87.45"},
        {123456, "1.234,56 €", "€1,234.56"},
        {225000, "2.250,00 €", "€2,250.00"},
        {-123456789, "-1.234.567,89 €", "-€1,234,567.89"},
        {std::numeric_limits<std::int64_t>::min(), "-92.233.720.368.547.758,08 €", "-€92,233,720,368,547,758.08"},
        {std::numeric_limits<std::int64_t>::max(), "92.233.720.368.547.758,07 €", "€92,233,720,368,547,758.07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in(Language::it, [&] { return format_cents(c.cents); }), c.it) << c.cents;
        EXPECT_EQ(in(Language::en, [&] { return format_cents(c.cents); }), c.en) << c.cents;
    }
}

TEST(GroupThousands, BothLanguages) {
    struct Case { std::uint64_t n; const char* it; const char* en; };
    const Case cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1.000", "1,000"},
        {100000, "100.000", "100,000"},
        {1234567, "1.234.567", "1,234,567"},
        {std::numeric_limits<std::uint64_t>::max(), "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in(Language::it, [&] { return group_thousands(c.n); }), c.it) << c.n;
        EXPECT_EQ(in(Language::en, [&] { return group_thousands(c.n); }), c.en) << c.n;
    }
}

TEST(FormatCents, OverrideAffectsOnlyItsThread) {
    // The second thread has no override and falls back to this language, so it is set here rather
    // than left to whichever test ran before.
    set_ui_language(Language::it);
    LanguageOverride english(Language::en);
    EXPECT_EQ(format_cents(8745), "€87.45");
    std::string other;
    std::thread([&] { other = format_cents(8745); }).join();
    EXPECT_EQ(other, "87,45 €");
}

}  // namespace
}  // namespace norvik
